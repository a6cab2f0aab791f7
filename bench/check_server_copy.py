#!/usr/bin/env python3
"""Checks the stand-in server's copy of a user's books against the book the application synced.

    check_server_copy.py BOOK SERVER_DATA [SECONDS]

SERVER_DATA is the stand-in server's data folder; the copy is copies/<user uuid>/RE_ZARIRARO.db in
it, of the book's one user. Reads both SQLite files with Python's sqlite3 and compares, table by table, the rows of the
book's businesses by their uuid: documents (txn_common_journal by txn_uuid), their lines
(txn_common_line_items by uuid), their postings (txn_account_postings, counted per document),
parties, ledgers (chart_of_accounts) and items (inventory) by uuid, and then, where the keys agree, each row's values column by column (the columns both
files have, but the copy's own row numbers). The server folds what it takes
in the background: the comparison is made again each second until the two agree or SECONDS
(default 120) have passed. Prints "right" or each difference, exiting with 1 when there is any.
"""
import itertools
import os
import sqlite3
import sys
import time

# (table, the key compared, whether the key is counted per value rather than unique)
TABLES = [
    ("txn_common_journal", "txn_uuid", False),
    ("txn_common_line_items", "uuid", False),
    ("txn_account_postings", "txn_uuid", True),
    ("party", "uuid", False),
    ("chart_of_accounts", "uuid", False),
    ("inventory", "uuid", False),
]


def keys(path, businesses, table, key):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        columns = {row[0] for row in db.execute("SELECT name FROM pragma_table_info(?)", (table,))}
        if not columns:
            return None
        marks = ",".join("?" * len(businesses))
        if "business_uuid" in columns:
            sql = "SELECT %s, COUNT(*) FROM %s WHERE business_uuid IN (%s) GROUP BY %s" % (key, table, marks, key)
        else:
            # Rows of a document: those of the businesses' documents.
            sql = ("SELECT %s, COUNT(*) FROM %s WHERE txn_uuid IN (SELECT txn_uuid FROM txn_common_journal"
                   " WHERE business_uuid IN (%s)) GROUP BY %s" % (key, table, marks, key))
        return dict(db.execute(sql, businesses).fetchall())
    finally:
        db.close()


def rows_of(path, businesses, table, columns):
    """The businesses' rows of a table, their values in `columns`, in one order."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        marks = ",".join("?" * len(businesses))
        names = ",".join('"%s"' % c for c in columns)
        if "business_uuid" in columns:
            where = "business_uuid IN (%s)" % marks
        else:
            where = "txn_uuid IN (SELECT txn_uuid FROM txn_common_journal WHERE business_uuid IN (%s))" % marks
        for row in db.execute("SELECT %s FROM %s WHERE %s ORDER BY %s" % (names, table, where, names), businesses):
            yield row
    finally:
        db.close()


def unequal_rows(book, copy, businesses, table, key):
    """How many rows of the table hold other values in the copy than in the book, and the first one's key."""
    def columns(path):
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        try:
            return [row[0] for row in db.execute("SELECT name FROM pragma_table_info(?)", (table,))]
        finally:
            db.close()
    theirs = set(columns(copy))
    # The row number is each file's own.
    common = [c for c in columns(book) if c in theirs and c != "id"]
    at = common.index(key)
    count, first = 0, None
    for mine, other in itertools.zip_longest(rows_of(book, businesses, table, common),
                                             rows_of(copy, businesses, table, common)):
        if mine != other:
            count += 1
            if first is None:
                first = (mine or other)[at]
    return count, first


def differences(book, server):
    db = sqlite3.connect("file:%s?mode=ro" % book, uri=True)
    businesses = [row[0] for row in db.execute("SELECT DISTINCT business_uuid FROM txn_common_journal")]
    users = [row[0] for row in db.execute("SELECT uuid FROM users")]
    db.close()
    if len(users) != 1:
        return ["the book has %d users" % len(users)]
    copy = os.path.join(server, "copies", users[0], "RE_ZARIRARO.db")
    if not os.path.exists(copy):
        return ["the server holds no copy (%s)" % copy]
    found = []
    for table, key, counted in TABLES:
        mine = keys(book, businesses, table, key)
        theirs = keys(copy, businesses, table, key)
        if theirs is None:
            found.append("%s: the server's copy has no such table" % table)
            continue
        missing = [k for k in mine if k not in theirs]
        extra = [k for k in theirs if k not in mine]
        unequal = [k for k in mine if counted and k in theirs and theirs[k] != mine[k]]
        if missing or extra or unequal:
            found.append("%s: the book has %d rows, the server's copy %d (%d keys missing there, %d more there, %d with"
                         " another count)" % (table, sum(mine.values()), sum(theirs.values()), len(missing),
                                              len(extra), len(unequal)))
            continue
        count, first = unequal_rows(book, copy, businesses, table, key)
        if count:
            found.append("%s: %d rows hold other values in the server's copy than in the book (the first: %s)"
                         % (table, count, first))
    return found


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    book, server = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) == 4 else 120.0
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = differences(book, server)
        except (sqlite3.Error, OSError, ValueError, TypeError) as e:
            found = ["the files could not be read: %s" % e]
        if not found or time.monotonic() > deadline:
            break
        time.sleep(1)
    for line in found:
        print(line)
    if found:
        sys.exit(1)
    print("right")


if __name__ == "__main__":
    main()

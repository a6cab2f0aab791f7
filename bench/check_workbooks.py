#!/usr/bin/env python3
"""Checks the workbooks `kv_book --workbooks` wrote for a period against the book itself.

    check_workbooks.py BOOK DIR FROM TO STATEMENTS_JSON
    check_workbooks.py --day-book WORKBOOK BOOK FROM TO

The second form checks one day book workbook of the period (as the application session's export
step writes it) against the book.

Reads every workbook in DIR with openpyxl (Debian's python3-openpyxl: values, bold, italic and
indent of each cell), and the book's SQLite file with Python's sqlite3, and
checks, printing each fault and exiting with 1 when there is any:
  - the trial balance (both layouts): the opening column's Dr rows equal its Cr rows, the
    closing column's likewise, the debits equal the credits and the Grand Total; the types'
    closing figures, section by section, equal the trial balance's screen (kv_book --statements);
    with the ledgers, every live ledger with a figure at the business's places is listed, with
    its opening, debits, credits and closing as plain SQL over the stored rows gives them, and
    the ledgers with the stock, earnings and difference rows add up to the types;
  - the profit and loss account's net profit equals the screen's; the balance sheet's two totals
    agree and equal the screen's;
  - the day book (on as many sheets as it takes): every document of the period once, each with
    its debits equal to its credits, and all debits equal to all credits and to the debits and
    credits of those documents' postings in plain SQL.
"""
import json
import os
import sqlite3
import sys
import time
import zipfile

import openpyxl
from openpyxl.cell.read_only import EmptyCell
from openpyxl.utils.exceptions import InvalidFileException

faults = []


def fault(text):
    faults.append(text)
    print("FAULT: " + text)


def read_workbook(path):
    """Every sheet in order: {(row, col): (text, bold, italic, indent)}, rows from 1, columns from 0.

    Read by openpyxl (Debian's python3-openpyxl), a reader the program has nothing to do with."""
    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    try:
        sheets = []
        for ws in book.worksheets:
            ws.reset_dimensions()  # every row the sheet holds, whatever its dimension says
            cells = {}
            for row in ws.iter_rows():
                for cell in row:
                    if isinstance(cell, EmptyCell):
                        continue
                    value = cell.value
                    if value is None:
                        text = ""
                    elif isinstance(value, float):
                        text = repr(value)
                    else:
                        text = str(value)
                    font, alignment = cell.font, cell.alignment
                    cells[(cell.row, cell.column - 1)] = (text, bool(font.b), bool(font.i),
                                                          int(alignment.indent or 0))
            sheets.append(cells)
        return sheets
    finally:
        book.close()


def amount(text):
    return float(text.strip()) if text.strip() else 0.0


def sided(text):
    """'250.00Cr' → -250.0 (Dr positive); '0.00' → 0."""
    text = text.strip()
    if text.endswith("Dr"):
        return float(text[:-2])
    if text.endswith("Cr"):
        return -float(text[:-2])
    return float(text) if text else 0.0


def period(first, last):
    start = int(time.mktime(time.strptime(first, "%Y-%m-%d")) * 1000)
    end = int(time.mktime(time.strptime(last, "%Y-%m-%d")) * 1000) + 86400000 - 1
    return start, end


def business_of(db):
    business = db.execute("SELECT default_business FROM users LIMIT 1").fetchone()[0]
    places = db.execute("SELECT decimal_limit FROM setting_financial WHERE business_uuid = ?", (business,)).fetchone()
    places = int(places[0]) if places and places[0] is not None else 2
    return business, 0.5 * 10 ** -places + 1e-7


def main_day_book():
    path, book_path, first, last = sys.argv[2:6]
    start, end = period(first, last)
    db = sqlite3.connect("file:%s?mode=ro" % book_path, uri=True)
    business, paisa = business_of(db)
    try:
        check_day_book(path, db, business, start, end, paisa)
    except (zipfile.BadZipFile, InvalidFileException, KeyError, ValueError, OSError) as e:
        fault("%s cannot be read: %s" % (os.path.basename(path), e))
    if faults:
        sys.exit(1)
    print("%s: right" % os.path.basename(path))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--day-book":
        return main_day_book()
    book_path, folder, first, last, statements = sys.argv[1:6]
    statements = json.loads(statements)
    start = int(time.mktime(time.strptime(first, "%Y-%m-%d")) * 1000)
    end = int(time.mktime(time.strptime(last, "%Y-%m-%d")) * 1000) + 86400000 - 1
    db = sqlite3.connect("file:%s?mode=ro" % book_path, uri=True)
    business = db.execute("SELECT default_business FROM users LIMIT 1").fetchone()[0]
    places = db.execute("SELECT decimal_limit FROM setting_financial WHERE business_uuid = ?", (business,)).fetchone()
    places = int(places[0]) if places and places[0] is not None else 2
    paisa = 0.5 * 10 ** -places + 1e-7
    # An undated opening counts from the beginning, whatever year the settings name.
    books_start = -(2 ** 62)
    section_of = {name: master for name, master in db.execute(
        "SELECT name, master_name FROM chart_of_accounts_types")}
    live = ("COALESCE((SELECT MAX(j.is_deleted) FROM txn_common_journal j WHERE j.txn_uuid = p.txn_uuid), 0) = 0")

    # Every live ledger as plain SQL has it: Dr positive.
    plain = {}
    for name, code, opening, opened, prior, debit, credit in db.execute(
            "SELECT a.name, t.master_code, COALESCE(a.opening_balance, 0), COALESCE(a.opening_balance_date, ?3),"
            " (SELECT TOTAL(p.debit_amount - p.credit_amount) FROM txn_account_postings p WHERE p.account_uuid = a.uuid"
            "  AND p.txn_date < ?1 AND " + live + "),"
            " (SELECT TOTAL(p.debit_amount) FROM txn_account_postings p WHERE p.account_uuid = a.uuid"
            "  AND p.txn_date BETWEEN ?1 AND ?2 AND " + live + "),"
            " (SELECT TOTAL(p.credit_amount) FROM txn_account_postings p WHERE p.account_uuid = a.uuid"
            "  AND p.txn_date BETWEEN ?1 AND ?2 AND " + live + ")"
            " FROM chart_of_accounts a JOIN chart_of_accounts_types t ON t.uuid = a.account_type_uuid"
            " WHERE a.business_uuid = ?4 AND COALESCE(a.is_deleted, 0) = 0",
            (start, end, books_start, business)):
        sign = 1 if code in ("ASST", "EXPNS") else -1
        income = code in ("REV", "EXPNS")
        dr_opening = 0.0 if income else prior + (sign * opening if opened < start else 0.0)
        if start <= opened <= end:
            if sign * opening > 0:
                debit += abs(opening)
            else:
                credit += abs(opening)
        row = plain.setdefault(name, [0.0, 0.0, 0.0, 0.0, 0])
        row[0] += dr_opening
        row[1] += debit
        row[2] += credit
        row[3] += dr_opening + debit - credit
        row[4] += 1

    for layout in ("Group Wise", "Group with Ledger"):
        path = os.path.join(folder, "Trail Balance %s to %s (%s).xlsx" % (dates(first), dates(last), layout))
        check_trial_balance(path, layout == "Group with Ledger", section_of, statements, plain, paisa)
        pl = read_workbook(os.path.join(folder, "Profit and Loss %s to %s (%s).xlsx" % (dates(first), dates(last), layout)))[0]
        net = [amount(pl[(r, 2)][0]) for (r, c), v in pl.items() if c == 0 and v[0].startswith("Net Profit")]
        if len(net) != 1 or abs(net[0] - statements["profitLoss"]["result"]) > paisa:
            fault("%s profit and loss: net profit %s, the screen %s" % (layout, net, statements["profitLoss"]["result"]))
        bs = read_workbook(os.path.join(folder, "Balance Sheet %s (%s).xlsx" % (dates(last), layout)))[0]
        totals = [(amount(bs[(r, 1)][0]), amount(bs[(r, 3)][0])) for (r, c), v in bs.items() if c == 0 and v[0] == "Total"]
        expected = (statements["balanceSheet"]["liabilitiesAndEquity"], statements["balanceSheet"]["assets"])
        if len(totals) != 1 or abs(totals[0][0] - expected[0]) > paisa or abs(totals[0][1] - expected[1]) > paisa \
                or abs(totals[0][0] - totals[0][1]) > paisa:
            fault("%s balance sheet: totals %s, the screen %s" % (layout, totals, expected))

    # A whole financial year: the balance sheet's current-year earning at its end is the year's result.
    if first[5:] == "04-01" and last[5:] == "03-31" and int(last[:4]) == int(first[:4]) + 1:
        if abs(statements["currentYearEarning"] - statements["profitLoss"]["result"]) > paisa:
            fault("current year earning %s, the year's profit %s" % (statements["currentYearEarning"],
                                                                      statements["profitLoss"]["result"]))
    check_day_book(os.path.join(folder, "Day Book %s to %s.xlsx" % (dates(first), dates(last))), db, business, start, end,
                   paisa)
    if faults:
        print("%d faults" % len(faults))
        sys.exit(1)
    print("workbooks of %s to %s: right" % (first, last))


def dates(iso):
    return time.strftime("%d-%b-%Y", time.strptime(iso, "%Y-%m-%d"))


def check_trial_balance(path, with_ledgers, section_of, statements, plain, paisa):
    what = os.path.basename(path)
    cells = read_workbook(path)[0]
    rows = sorted({r for (r, c) in cells if r >= 8})
    opening_dr = opening_cr = closing_dr = closing_cr = debit = credit = 0.0
    sections = {}
    listed = {}
    ledger_sum = [0.0, 0.0, 0.0, 0.0]
    type_sum = [0.0, 0.0, 0.0, 0.0]
    grand = None
    for r in rows:
        name, bold, italic, indent = cells.get((r, 0), ("", False, False, 0))
        if name == "Grand Total":
            grand = (amount(cells[(r, 2)][0]), amount(cells[(r, 3)][0]))
            continue
        if name == "" or (r, 4) not in cells:
            continue
        figures = [sided(cells[(r, 1)][0]), amount(cells[(r, 2)][0]), amount(cells[(r, 3)][0]), sided(cells[(r, 4)][0])]
        if bold and indent == 0:  # an account type
            o, d, c, cl = figures
            opening_dr += max(o, 0)
            opening_cr += max(-o, 0)
            closing_dr += max(cl, 0)
            closing_cr += max(-cl, 0)
            debit += d
            credit += c
            section = section_of.get(name)
            sections[section] = sections.get(section, 0.0) + cl
            type_sum = [a + b for a, b in zip(type_sum, figures)]
        elif italic and with_ledgers:  # a ledger
            entry = listed.setdefault(name, [0.0, 0.0, 0.0, 0.0, 0])
            for i in range(4):
                entry[i] += figures[i]
            entry[4] += 1
            ledger_sum = [a + b for a, b in zip(ledger_sum, figures)]
        elif with_ledgers and name in ("Opening Stock", "Retain Earning", "Difference in Opening Balances"):
            ledger_sum = [a + b for a, b in zip(ledger_sum, figures)]
    close = lambda a, b, n=1: abs(a - b) <= n * paisa
    print("%s: opening Dr %.2f Cr %.2f, debits %.2f credits %.2f, closing Dr %.2f Cr %.2f"
          % (what, opening_dr, opening_cr, debit, credit, closing_dr, closing_cr))
    if not close(opening_dr, opening_cr):
        fault("%s: the opening column Dr %.2f against Cr %.2f" % (what, opening_dr, opening_cr))
    if not close(closing_dr, closing_cr):
        fault("%s: the closing column Dr %.2f against Cr %.2f" % (what, closing_dr, closing_cr))
    if not close(debit, credit) or grand is None or not close(grand[0], debit) or not close(grand[1], credit):
        fault("%s: debits %.2f, credits %.2f, Grand Total %s" % (what, debit, credit, grand))
    screen_debit = sections.get("Assets", 0.0) + sections.get("Expenses", 0.0)
    screen_credit = -(sections.get("Equity", 0.0) + sections.get("Liabilities", 0.0) + sections.get("Revenue", 0.0))
    tb = statements["trialBalance"]
    # The screen and the workbook each round their rows together, each row at its own rounding
    # but the fewest that must move a paisa for the column to add up: equal for books held in
    # whole paise, else within a paisa a ledger.
    within = max(1, len(plain))
    if not close(screen_debit, tb["debit"], within) or not close(screen_credit, tb["credit"], within):
        fault("%s: closing by section Dr %.2f Cr %.2f, the screen %s" % (what, screen_debit, screen_credit, tb))
    if not with_ledgers:
        return
    for i, column in enumerate(("opening", "debit", "credit", "closing")):
        if not close(ledger_sum[i], type_sum[i]):
            fault("%s: the ledgers' %s %.2f against the types' %.2f" % (what, column, ledger_sum[i], type_sum[i]))
    for name, p in plain.items():
        shows = any(abs(v) >= paisa for v in p[:4])
        got = listed.get(name)
        if shows and got is None:
            fault("%s: ledger %s (%s) is not listed" % (what, name, p))
            continue
        if got is None:
            continue
        # Each figure rounded together with its column: within a unit of the last place (two
        # half-units); the closing is made of three of them.
        for i, column in enumerate(("opening", "debit", "credit", "closing")):
            if not close(got[i], p[i], (6 if i == 3 else 2) * p[4]):
                fault("%s: ledger %s %s %.4f, plain SQL %.4f" % (what, name, column, got[i], p[i]))
    for name in listed:
        if name not in plain:
            fault("%s: %s is listed as a ledger and is not one" % (what, name))


def check_day_book(path, db, business, start, end, paisa):
    what = os.path.basename(path)
    documents = 0
    total_dr = total_cr = 0.0
    for sheet in read_workbook(path):
        if sheet.get((1, 0), ("",))[0] != "Date":
            fault("%s: a sheet without its headings" % what)
        current = None
        for r in sorted({r for (r, c) in sheet if r >= 2}):
            if sheet.get((r, 0), ("",))[0]:
                if current is not None and abs(current[0] - current[1]) > paisa:
                    fault("%s: a document of %.4f Dr against %.4f Cr" % (what, current[0], current[1]))
                current = [0.0, 0.0]
                documents += 1
            d = amount(sheet.get((r, 3), ("",))[0])
            c = amount(sheet.get((r, 4), ("",))[0])
            total_dr += d
            total_cr += c
            if current is not None:
                current[0] += d
                current[1] += c
        if current is not None and abs(current[0] - current[1]) > paisa:
            fault("%s: a document of %.4f Dr against %.4f Cr" % (what, current[0], current[1]))
    expected = db.execute(
        "SELECT COUNT(*) FROM txn_common_journal WHERE business_uuid = ? AND txn_date BETWEEN ? AND ?"
        " AND module_type NOT IN ('SOR', 'POR', 'SDC', 'SQU') AND txn_status <> 'TRVD' AND COALESCE(is_deleted, 0) = 0",
        (business, start, end)).fetchone()[0]
    if documents != expected:
        fault("%s: %d documents, the book has %d" % (what, documents, expected))
    if abs(total_dr - total_cr) > paisa:
        fault("%s: debits %.2f against credits %.2f" % (what, total_dr, total_cr))
    # The debits and credits against the same documents' postings in plain SQL.
    plain_dr, plain_cr = db.execute(
        "SELECT TOTAL(p.debit_amount), TOTAL(p.credit_amount) FROM txn_account_postings p"
        " JOIN txn_common_journal j ON j.txn_uuid = p.txn_uuid WHERE j.business_uuid = ? AND j.txn_date BETWEEN ? AND ?"
        " AND j.module_type NOT IN ('SOR', 'POR', 'SDC', 'SQU') AND j.txn_status <> 'TRVD' AND COALESCE(j.is_deleted, 0) = 0",
        (business, start, end)).fetchone()
    # (The postings are stored at the business's places, as the rows show them.)
    if abs(total_dr - plain_dr) > paisa or abs(total_cr - plain_cr) > paisa:
        fault("%s: debits %.2f and credits %.2f, the postings in plain SQL %.2f and %.2f"
              % (what, total_dr, total_cr, plain_dr, plain_cr))


if __name__ == "__main__":
    main()

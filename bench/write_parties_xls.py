#!/usr/bin/python3
"""Writes the benchmark's party list as an Excel 97-2003 workbook (Debian's python3-xlwt).

    write_parties_xls.py FILE ROWS

Row i (from 1) follows the rule of bench/import_run.cpp: "Party i", mobile 9800000000 + i, the four
party types in turn, "Shop i, Laxmi Road", one of five PIN codes, a balance of i + 0.5 and, every
third row, a GSTIN. An .xls sheet holds at most 65,536 rows, the header among them.
"""
import sys

import xlwt

TYPES = ["Customer", "Vendor", "Agent", "Employee"]
PINS = [411001, 382330, 334401, 505172, 194101]
HEADER = ["Party Name*", "Mobile No", "Party Type*", "Address", "Pin Code", "Balance", "GSTIN"]


def main(path, rows):
    if rows > 65535:
        sys.exit("an .xls sheet holds at most 65,535 rows under its header")
    book = xlwt.Workbook()
    sheet = book.add_sheet("Parties")
    for c, text in enumerate(HEADER):
        sheet.write(0, c, text)
    for i in range(1, rows + 1):
        sheet.write(i, 0, "Party %d" % i)
        sheet.write(i, 1, 9800000000 + i)
        sheet.write(i, 2, TYPES[i % 4])
        sheet.write(i, 3, "Shop %d, Laxmi Road" % i)
        sheet.write(i, 4, PINS[i % 5])
        sheet.write(i, 5, i + 0.5)
        if i % 3 == 0:
            sheet.write(i, 6, "27AAAPL1234C1ZE")
    book.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], int(sys.argv[2]))

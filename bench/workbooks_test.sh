#!/bin/sh
# The statements' workbooks of a generated book checked from outside: kv_book writes a book of
# several years, then for each financial year and two ranges across years its workbooks (as the
# screens' downloads write them) and its statements (as the screens show them); check_workbooks.py
# reads the workbooks with Debian's python3-openpyxl and the book with Python's sqlite3.
#
#   workbooks_test.sh KV_BOOK CHECK_WORKBOOKS_PY [DOCUMENTS]
set -eu
kv_book=$1
check=$2
documents=${3:-300}
# The system's Python, where Debian's python3-openpyxl is (scripts/setup installs it), whatever
# other Python comes first on the path.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A business's dates are India's whatever the machine's zone: the book is written, and its
# workbooks and statements made, under other zones (a server on UTC, a laptop in California), and
# checked in India's. The year's start is stored as a server on UTC stores it: 1 April 2025 at
# 00:00 UTC, 05:30 in India.
TZ=America/Los_Angeles "$kv_book" --documents "$documents" --seed 1 --out "$work/book.db" 2>/dev/null
TZ=IST-5:30 "$python" -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("UPDATE setting_financial SET fy_start_date = 1743465600000")
db.commit()' "$work/book.db"
status=0
zones="UTC America/Los_Angeles Asia/Dubai Asia/Kolkata UTC"
for range in 2024-04-01:2025-03-31 2025-04-01:2026-03-31 2026-04-01:2027-03-31 \
             2024-10-15:2025-08-20 2025-12-16:2026-12-16; do
  from=${range%%:*}
  to=${range##*:}
  zone=${zones%% *}
  zones="${zones#* } $zone"
  dir="$work/$from"
  mkdir "$dir"
  TZ=$zone "$kv_book" --workbooks "$dir" --from "$from" --to "$to" "$work/book.db" >/dev/null
  statements=$(TZ=$zone "$kv_book" --statements "$work/book.db" --from "$from" --to "$to")
  india=$(TZ=Asia/Kolkata "$kv_book" --statements "$work/book.db" --from "$from" --to "$to")
  if [ "$statements" != "$india" ]; then
    echo "statements of $from to $to under $zone: $statements; in India: $india"
    status=1
  fi
  TZ=IST-5:30 "$python" "$check" "$work/book.db" "$dir" "$from" "$to" "$statements" || status=1
done
exit $status

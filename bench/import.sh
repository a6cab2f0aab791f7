#!/usr/bin/env bash
# Imports a party list of the given number of rows (default 100000) in each workbook format into a
# fresh business book, through the import's own reading and storing, and prints one line per
# format: "<xlsx|xls> <rows> rows <seconds> s <MiB> MiB" (the time from the choice of the file to
# the written result files, and the process's peak memory). Exits non-zero when a row is not stored.
# The .xlsx list is written with libxlsxwriter, the .xls one with Debian's python3-xlwt; an .xls
# sheet holds at most 65,535 rows under its header, so a longer .xls list stops there (said on
# standard error). Usage: bench/import.sh [rows]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-100000}
run=${KV_BUILD_DIR:-build}/bench/kv_import_run
[ -x "$run" ] || { echo "Build first (scripts/setup): $run is missing" >&2; exit 1; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

xlsRows=$rows
if [ "$rows" -gt 65535 ]; then
  xlsRows=65535
  echo "an .xls sheet holds at most 65,535 rows under its header: the .xls list has $xlsRows" >&2
fi
"$run" --write-xlsx "$folder/parties.xlsx" "$rows"
/usr/bin/python3 bench/write_parties_xls.py "$folder/parties.xls" "$xlsRows"

status=0
"$run" --import "$folder/parties.xlsx" --rows "$rows" || status=1
"$run" --import "$folder/parties.xls" --rows "$xlsRows" || status=1
exit $status

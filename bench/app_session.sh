#!/usr/bin/env bash
# The application as a user drives it, timed.
# Usage: bench/app_session.sh [documents] [--parties N] [--items N]
#   documents    the size of the generated book (default 100000; built once and kept in
#                $KV_BENCH_CACHE, as bench/ratios.sh keeps it)
#   --parties N  the book brought up to N parties before the session (default: the few hundred
#                it has); named as shops are, one of them "Mehta Textiles"
#   --items N    the book brought up to N items (default: the few hundred it has); named by
#                cloth, garment, colour and size, one of them "Cotton Shirt"
# KV_SESSION_SIZE=WxH puts the window at that size: at the narrow ones (960x1080, a tall 1000x1400)
# the party and item lists show as cards, and their steps run on the cards.
# Starts the application under a virtual X display of its own, signed in over a copy of the book,
# with its own stand-in server and a private keyring. The book (of a shape with one customer of
# about a sixth of the documents and one item on many lines) is copied into the application's folder
# unopened: a first run only starts the application on it ("start-cold"); a second runs a fixed
# session through its window, every step from real input (clicks on the main menu, the rows and the
# buttons, keys typed into the fields): the dashboard at start, the sale invoices' listing from the
# menu, one Ctrl+End to its last row (which must be the oldest sale invoice as plain SQL finds it),
# a search, the party list and the item list (settled once the table holds every party, or every
# product, and its rows in sight show their balance or stock), each list's search box given a name
# key by key at 60 ms a key and then cleared by keys ("party-search" and "item-search": the longest
# the window went without its turn meanwhile, with the rows plain SQL finds for the name shown
# after the last key and every row after the clearing), the largest customer's and the busiest
# item's details opened by a click on their rows
# (the customer's balance must be the one plain SQL gives), the party and the item picker of a new
# sales invoice each answering a name typed into it, Company Settings from the menu (settled once
# its form shows the business's name), the trial balance, the profit and loss and the balance sheet
# from the menu (the account types' rows and the sections' totals that plain SQL gives on its own
# compared with what is drawn), the day book of the book's financial year (both dates picked by keys
# on its range
# picker's calendar; as many documents as plain SQL counts) and its workbook (read back by
# bench/check_workbooks.py: every document once, debits equal to credits and to the postings in
# plain SQL), a new sales invoice
# filled by keys and picks and saved, a 30-line sales invoice of the book opened by a click on its
# row in the listing (settled once its editor shows every line laid out), and the first sync (once
# the program has ended, the server's copy compared with the book table by table by uuid and row by row,
# bench/check_server_copy.py). Prints
# one line per step, "<step> <milliseconds> ms" from the input to the screen settled and drawn
# ("start-cold" and "start" from the process's start to the dashboard drawn with its figures), then
# "peak <MiB> MiB", the process's high-water mark. A step that fails, or whose screen shows other
# data than the book has, prints "<step> failed: <reason>" and the script ends with a non-zero
# status. Notes without a line of their own (the window's longest wait during the export, a screen
# opened during the sync, what the details added to the process, the customer's and the item's
# sizes) go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
documents=100000
parties=0
items=0
while [ $# -gt 0 ]; do
  case "$1" in
    --parties) parties=$2; shift 2 ;;
    --items) items=$2; shift 2 ;;
    *) documents=$1; shift ;;
  esac
done
build=${KV_BUILD_DIR:-build}
app=$build/bench/kv_app_session
prep=$build/bench/kv_app_session_prep
server=$build/server/kv_server
for program in "$app" "$prep" "$server"; do
  [ -x "$program" ] || { echo "Build first (scripts/setup): $program is missing" >&2; exit 1; }
done
for tool in Xvfb dbus-launch gnome-keyring-daemon dbus-send; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
# KV_SESSION_STEPS=party-list,item-list (say) runs only those steps after the start.
steps=(start-cold start listing listing-end search party-list party-search party-details item-list item-search
  item-details party-picker item-picker company-settings trial-balance profit-loss balance-sheet day-book day-book-export save-invoice open-invoice first-sync)

if [ -n "${KV_SESSION_STEPS:-}" ]; then
  IFS=, read -r -a steps <<<"start-cold,start,$KV_SESSION_STEPS"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kv-app-session-XXXXXX")
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

# A home of its own: the keyring, the download folder and the application's settings live there.
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME/Downloads" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset SESSION_MANAGER

# A private D-Bus session with its own unlocked keyring.
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
gnome-keyring-daemon --foreground --unlock --components=secrets <<<"kv" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then break; fi
  sleep 0.1
done

# A virtual display of its own (the first free number).
# KV_SESSION_SIZE=1000x1400 (say) puts the window at that size (the narrow sizes show the lists as
# cards); the display is made tall enough for it.
screen=1920x1080
if [ -n "${KV_SESSION_SIZE:-}" ]; then
  height=${KV_SESSION_SIZE#*x}
  [ "$height" -gt 1080 ] && screen=1920x$height
fi
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "start failed: no virtual display" ; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

# The book, the sign-in and the stand-in server's user.
if ! "$prep" --documents "$documents" --data "$work/data" --server-data "$work/server" --parties "$parties" \
  --items "$items" >/dev/null 2>"$work/prep.log"; then
  echo "start failed: the book could not be made ready: $(tail -n 1 "$work/prep.log")"
  exit 1
fi

# The stand-in server on a free port.
port=""
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  "$server" --port "$candidate" --data "$work/server" --fixed-otp 123456 >"$work/server.log" 2>&1 &
  serverPid=$!
  for _ in $(seq 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
    kill -0 "$serverPid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$port" ]; then pids+=("$serverPid"); break; fi
  kill "$serverPid" 2>/dev/null || true
  wait "$serverPid" 2>/dev/null || true
done
[ -n "$port" ] || { echo "first-sync failed: the stand-in server did not start"; exit 1; }

# The first start on the copied book, then the session.
status=0
export KV_DATA_DIR=$work/data KV_SERVER_URL=http://127.0.0.1:$port KV_REACHABILITY_HOST=localhost QT_QPA_PLATFORM=xcb
export KV_SESSION_WORKBOOK_CHECK=$PWD/bench/check_workbooks.py
KV_SESSION_COLD=1 KV_SESSION_START_MS=$(date +%s%3N) "$app" >"$work/out" 2>"$work/err" || status=$?
if [ "$status" -eq 0 ]; then
  # KV_SESSION_WRAP="perf record -g -o /tmp/x.data" (say): the measured start run under a profiler.
  read -r -a wrap <<<"${KV_SESSION_WRAP:-}"
  KV_SESSION_START_MS=$(date +%s%3N) "${wrap[@]}" "$app" >>"$work/out" 2>>"$work/err" || status=$?
fi
# What the first sync sent, as the server's copy holds it, table by table against the book.
if grep -qE '^first-sync [0-9]+ ms' "$work/out"; then
  if ! copy=$(/usr/bin/python3 bench/check_server_copy.py "$work/data/databases/RE_ZARIRARO.db" "$work/server" 120 2>&1); then
    grep -vE '^first-sync [0-9]+ ms$' "$work/out" >"$work/out.checked" || true
    echo "first-sync failed: the server's copy differs from the book: $(echo "$copy" | head -n 1)" >>"$work/out.checked"
    mv "$work/out.checked" "$work/out"
  fi
fi
cat "$work/out"
grep -E '^(memory|start|look-up|party-search|party-details|item-search|item-details|day-book-export|open-invoice|first-sync): ' "$work/err" >&2 || true
# Steps the session never reached (the program ended early).
for step in "${steps[@]}"; do
  # Steps that only bring the window where the next starts print no line of their own.
  case "$step" in look-up | find-invoice) continue ;; esac
  if ! grep -qE "^$step( [0-9]+ ms| failed: )" "$work/out"; then
    echo "$step failed: the application ended before it (exit status $status)"
    status=1
  fi
done
if [ "$status" -ne 0 ] || grep -q " failed: " "$work/out"; then
  tail -n 20 "$work/err" >&2
  exit 1
fi

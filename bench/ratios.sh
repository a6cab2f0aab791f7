#!/usr/bin/env bash
# Runs the engine benchmarks over the large book and prints, for each operation, its time beside
# the floor it is compared with (the same work done with bare prepared statements, or one
# hand-written aggregate query) and their ratio; where the benchmark has one, also the same sums read
# by hand from the running totals ("totals") and the ratio to it. Times are CPU times, so a busy machine does not
# distort the ratios, except for saving, which waits for the disk and is timed by the clock; its
# ratio is read from the benchmark that saves with the engine and by hand in turns ("save, in turns"). Usage: bench/ratios.sh [documents] [extra benchmark arguments]
#   documents  the size of the book (default 100000; built once and kept in $KV_BENCH_CACHE)
set -euo pipefail
cd "$(dirname "$0")/.."
documents=${1:-100000}
shift || true
bench=${KV_BUILD_DIR:-build}/bench/kv_bench_engine
[ -x "$bench" ] || { echo "Build first (scripts/setup): $bench is missing" >&2; exit 1; }
KV_BENCH_DOCUMENTS=$documents "$bench" --benchmark_color=false "$@" 2>/dev/null |
  awk '
    # BM_<name>  <time> <unit>  <cpu> <unit>  <iterations>  [counter=value ...]
    /^BM_/ {
      name = $1; sub(/^BM_/, "", name); sub(/\/min_time:[0-9.]+/, "", name)
      # A benchmark measured in wall-clock time (a save waits for the disk) compares wall-clock times.
      if (sub(/\/real_time$/, "", name)) { cpu[name] = $2; unit[name] = $3 } else { cpu[name] = $4; unit[name] = $5 }
      own[name] = $4; ownUnit[name] = $5  # the CPU time, also of those timed by the clock
      order[++n] = name
      for (i = 7; i <= NF; ++i) if ($i ~ /=/) {
        k = $i; sub(/=.*/, "", k); v = $i; sub(/^[^=]*=/, "", v); ctr[name, k] = v
        if (k == "peak_MiB") peak[name] = v
      }
    }
    END {
      printf "%-22s %14s %14s %7s %14s %7s %10s\n", "operation", "engine", "floor", "ratio", "totals", "ratio", "peak MiB"
      for (k = 1; k <= n; ++k) {
        name = order[k]; f = name "_Floor"
        if (name ~ /_(Floor|Totals|Paired)$/ || !(f in cpu)) continue
        shown = "-"
        if (name in peak) shown = peak[name]
        ratio = 0
        if (cpu[f] > 0) ratio = cpu[name] * scale(unit[name]) / (cpu[f] * scale(unit[f]))
        t = name "_Totals"; totals = "-"; tratio = "-"
        if (t in cpu) {
          totals = sprintf("%11.3f %-2s", cpu[t], unit[t])
          if (cpu[t] > 0) tratio = sprintf("%.2f", cpu[name] * scale(unit[name]) / (cpu[t] * scale(unit[t])))
        }
        printf "%-22s %11.3f %-2s %11.3f %-2s %7.2f %14s %7s %10s\n", name, cpu[name], unit[name], cpu[f], unit[f], ratio, totals, tratio, shown
      }
      # What each trigger mechanism adds to a save: the same statements by hand with the running
      # totals'"'"' triggers, with the change marks, with both, and the engine, beside the bare inserts.
      f = "SaveInvoice20Lines_Floor"
      if (f in cpu && cpu[f] > 0) {
        printf "\n%-22s %14s %7s %14s %7s\n", "saving by hand", "time", "ratio", "CPU time", "ratio"
        split("SaveInvoice20Lines_Floor SaveTriggers_Totals SaveTriggers_Marks SaveTriggers_Both SaveInvoice20Lines", rows, " ")
        split("bare inserts,+ running totals,+ change marks,+ both,engine", labels, ",")
        for (k = 1; k <= 5; ++k)
          if (rows[k] in cpu)
            printf "%-22s %11.3f %-2s %7.2f %11.3f %-2s %7.2f\n", labels[k], cpu[rows[k]], unit[rows[k]],
                   cpu[rows[k]] * scale(unit[rows[k]]) / (cpu[f] * scale(unit[f])), own[rows[k]], ownUnit[rows[k]],
                   own[rows[k]] * scale(ownUnit[rows[k]]) / (own[f] * scale(ownUnit[f]))
      }
      # The engine and its floor saving in turns within one benchmark: the ratio the bar is read
      # from, since both see the same moments of the machine.
      # "/1": the floor also empties the log before each save, as a write scope of the engine does.
      split("SaveInvoice20Lines_Paired/0,SaveInvoice20Lines_Paired/1", paired, ",")
      split("save, in turns|same checkpoint", pairedLabel, "|")
      for (k = 1; k <= 2; ++k) {
        p = paired[k]
        if ((p, "ratio") in ctr)
          printf "%s%-22s %11.3f ms %11.3f ms %7.2f   (CPU %.3f ms against %.3f ms: %.2f)\n", k == 1 ? "\n" : "",
                 pairedLabel[k], ctr[p, "engine_ms"], ctr[p, "floor_ms"], ctr[p, "ratio"], ctr[p, "engine_cpu_ms"],
                 ctr[p, "floor_cpu_ms"], ctr[p, "cpu_ratio"]
      }
    }
    function scale(u) { return u == "ns" ? 1e-6 : u == "us" ? 1e-3 : u == "s" ? 1e3 : 1 }'

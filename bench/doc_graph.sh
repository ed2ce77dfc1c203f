#!/usr/bin/env bash
# The document graph of a generated project of 10,000 documents (about 50 MB
# of densely linked text): the throughput of the two link patterns, and the
# whole build against `rg -c '\]\(' -g '*.md'` on the same tree (warm cache,
# whole processes), and the link search on hostile texts, which must grow
# linearly with their size.
#
#   bench/doc_graph.sh             generates /tmp/scrivlet-graph-tree, deletes it after
#   KEEP=1 RUNS=9 BUILD_DIR=... bench/doc_graph.sh [TREE]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(dirname "$here")
tree=${1:-/tmp/scrivlet-graph-tree}
runs=${RUNS:-9}
build=${BUILD_DIR:-$repo/build-refs-bench}
bin=$build/doc_graph_bench

require_tools "apt-get install ripgrep …" rg g++ cmake python3 /usr/bin/time

ensure_tree "$tree" python3 "$here/doc_graph_gen.py" "$tree"

build_bench "$repo" "$build" "$here/doc_graph.cpp" "$bin"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo
echo "in process (median of $runs runs):"
"$bin" time "$tree" "$runs" | sed 's/^/  /'

echo
"$bin" linear 5 | sed 's/^/  /'

ours=("$bin" graph "$tree")
rg_cmd=(rg -c '\]\(' -g '*.md' "$tree")

# Wall time and CPU time (user + system) of one run, in milliseconds.
run_ms() {
  local t0 t1 cpu
  t0=$(date +%s%N)
  cpu=$( { /usr/bin/time -f '%U %S' "$@" >/dev/null; } 2>&1 | tail -1)
  t1=$(date +%s%N)
  awk -v w=$(((t1 - t0) / 1000)) -v c="$cpu" 'BEGIN {split(c, a, " "); printf "%.1f %.1f\n", w/1000, (a[1]+a[2])*1000}'
}
# Median wall and median CPU of $runs runs, after one warm-up run.
medians() {
  local walls=() cpus=()
  "$@" >/dev/null
  for ((i = 0; i < runs; i++)); do
    read -r w c < <(run_ms "$@")
    walls+=("$w") cpus+=("$c")
  done
  local mw mc
  mw=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  mc=$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$mw $mc"
}

echo
echo "whole processes, warm cache (best of 3 rounds of the median of $runs runs):"
echo "  scrivlet: $("${ours[@]}")   rg: $("${rg_cmd[@]}" | wc -l) files with a '](' line"
best_w_ours=1e9 best_c_ours=1e9 best_w_rg=1e9 best_c_rg=1e9
for round in 1 2 3; do
  read -r w c < <(medians "${ours[@]}")
  best_w_ours=$(awk -v a="$best_w_ours" -v b="$w" 'BEGIN {print (b < a) ? b : a}')
  best_c_ours=$(awk -v a="$best_c_ours" -v b="$c" 'BEGIN {print (b < a) ? b : a}')
  read -r w c < <(medians "${rg_cmd[@]}")
  best_w_rg=$(awk -v a="$best_w_rg" -v b="$w" 'BEGIN {print (b < a) ? b : a}')
  best_c_rg=$(awk -v a="$best_c_rg" -v b="$c" 'BEGIN {print (b < a) ? b : a}')
done
printf '  %-34s wall %8.1f ms   CPU %8.1f ms\n' "scrivlet build_doc_graph" "$best_w_ours" "$best_c_ours"
printf '  %-34s wall %8.1f ms   CPU %8.1f ms\n' "rg -c '\\]\\(' -g '*.md'" "$best_w_rg" "$best_c_rg"
awk -v a="$best_w_ours" -v b="$best_w_rg" -v c="$best_c_ours" -v d="$best_c_rg" \
  'BEGIN {printf "  ratio scrivlet/rg: wall %.2f, CPU %.2f\n", a/b, c/d}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

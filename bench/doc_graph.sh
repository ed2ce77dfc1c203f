#!/usr/bin/env bash
# The document graph of a generated project of 10,000 documents (about 50 MB
# of densely linked text): the throughput of the two link patterns, and the
# whole build against `rg -c '\]\(' -g '*.md'` on the same tree (warm cache,
# whole processes), and the link search on hostile texts, which must grow
# linearly with their size; and the command `get_doc_graph` itself as a
# whole process of the built executable, reply included.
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

# Best wall and best CPU over 3 rounds of the median of $runs runs.
best_of_rounds() {
  local bw=1e9 bc=1e9 w c
  for round in 1 2 3; do
    read -r w c < <(medians "$@")
    bw=$(awk -v a="$bw" -v b="$w" 'BEGIN {print (b < a) ? b : a}')
    bc=$(awk -v a="$bc" -v b="$c" 'BEGIN {print (b < a) ? b : a}')
  done
  echo "$bw $bc"
}
# Peak resident memory of one run, in MiB.
peak_mib() {
  { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1 | awk '{printf "%.0f", $1 / 1024}'
}

# The command as the page calls it: scan, read, match and the whole JSON
# reply, written out by the real executable (to /dev/null).
app=${SCRIVLET_BIN:-$repo/build/scrivlet}
reg=$(mktemp -d)
trap 'rm -rf "$reg"; if [[ -n ${made_tree:-} && -z ${KEEP:-} ]]; then rm -rf "$made_tree"; fi' EXIT
if [[ -x $app ]]; then
  id=$(SCRIVLET_PROJECTS_CONFIG=$reg/projects.json "$app" --invoke create_project \
    "{\"input\":{\"name\":\"Bench\",\"folderPath\":\"$tree\"}}" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["project"]["id"])')
  invoke=(env SCRIVLET_PROJECTS_CONFIG="$reg/projects.json" "$app" --invoke get_doc_graph "{\"projectId\":\"$id\"}")
fi

echo
echo "whole processes, warm cache (best of 3 rounds of the median of $runs runs, in one run of this script):"
echo "  scrivlet: $("${ours[@]}")   rg: $("${rg_cmd[@]}" | wc -l) files with a '](' line"
read -r w_rg c_rg < <(best_of_rounds "${rg_cmd[@]}")
read -r w_ours c_ours < <(best_of_rounds "${ours[@]}")
printf '  %-40s wall %8.1f ms   CPU %8.1f ms   peak %4s MiB\n' "rg -c '\\]\\(' -g '*.md'" "$w_rg" "$c_rg" "$(peak_mib "${rg_cmd[@]}")"
printf '  %-40s wall %8.1f ms   CPU %8.1f ms   peak %4s MiB\n' "build_doc_graph (no reply)" "$w_ours" "$c_ours" "$(peak_mib "${ours[@]}")"
awk -v a="$w_ours" -v b="$w_rg" -v c="$c_ours" -v d="$c_rg" \
  'BEGIN {printf "  ratio build/rg: wall %.2f, CPU %.2f\n", a/b, c/d}'
if [[ -n ${invoke+x} ]]; then
  bytes=$("${invoke[@]}" | wc -c)
  read -r w_cmd c_cmd < <(best_of_rounds "${invoke[@]}")
  printf '  %-40s wall %8.1f ms   CPU %8.1f ms   peak %4s MiB   reply %.1f MB\n' \
    "scrivlet --invoke get_doc_graph" "$w_cmd" "$c_cmd" "$(peak_mib "${invoke[@]}")" "$(awk -v b="$bytes" 'BEGIN {print b / 1e6}')"
  awk -v a="$w_cmd" -v b="$w_rg" -v c="$c_cmd" -v d="$c_rg" \
    'BEGIN {printf "  ratio get_doc_graph/rg: wall %.2f, CPU %.2f\n", a/b, c/d}'
else
  echo "  (no executable at $app: build it, or name it in SCRIVLET_BIN, to time get_doc_graph)"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

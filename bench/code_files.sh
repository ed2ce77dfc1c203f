#!/usr/bin/env bash
# The file index of a tree with more than 200,000 files against
# `fdfind -uu -t f` (warm cache, whole processes printing every path), where
# the index stops, and resolve_code_refs with 500 references on that tree.
#
#   bench/code_files.sh            generates /tmp/scrivlet-refs-tree, deletes it after
#   KEEP=1 RUNS=9 BUILD_DIR=... bench/code_files.sh [TREE]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(dirname "$here")
tree=${1:-/tmp/scrivlet-refs-tree}
runs=${RUNS:-9}
build=${BUILD_DIR:-$repo/build-refs-bench}
bin=$build/code_files_bench

require_tools "apt-get install fd-find strace …" fdfind strace g++ cmake python3 /usr/bin/time

ensure_tree "$tree" python3 "$here/code_files_gen.py" "$tree" >/dev/null
doc=$(cd "$tree" && find . -name NOTES.md -printf '%P\n' | head -1)

build_bench "$repo" "$build" "$here/code_files.cpp" "$bin"

ours=("$bin" index "$tree")
fd=(fdfind -uu -t f . "$tree")
fd_capped=(fdfind -uu -t f --max-results 200000 . "$tree")

files=$(find "$tree" -type f | wc -l)
folders=$(find "$tree" -type d | wc -l)
n_ours=$("${ours[@]}" | wc -l)
n_fd=$("${fd[@]}" | wc -l)
echo "tree: $tree — $files files in $folders folders"
echo "  paths: scrivlet index $n_ours, fd $n_fd"
# Every indexed path is a file fd lists too, or the timing means nothing.
missing=$(comm -23 <("${ours[@]}" | sort) <("${fd[@]}" | sort) | wc -l)
[[ $missing == 0 ]] || { echo "$missing indexed paths that fd does not list" >&2; exit 1; }

# Where the walk stops: the folders the rule lets it enter, against the
# folders it opened (strace). Listing order is the same for every reader.
entered=$(python3 - "$tree" <<'EOF'
import os, sys
SKIP = {".git", ".tmp", "Pods", "dist", "build", ".idea", "node_modules", ".gradle",
        ".vscode", ".cache", "__pycache__", "vendor", "target"}
out, entered = [0], [1]
def walk(d):
    for e in os.scandir(d):
        if e.is_dir(follow_symlinks=False):
            if e.name in SKIP or out[0] >= 200000:
                continue
            entered[0] += 1
            walk(e.path)
        elif e.is_file(follow_symlinks=False):
            out[0] += 1
            if out[0] >= 200000:
                return
walk(sys.argv[1])
print(entered[0])
EOF
)
strace -f -e trace=openat -o /tmp/scrivlet-refs-strace.txt "${ours[@]}" >/dev/null
opened=$(grep -c 'O_DIRECTORY' /tmp/scrivlet-refs-strace.txt)
rm -f /tmp/scrivlet-refs-strace.txt
echo "  folders: the rule enters $entered of $folders; the index opened $opened"

# Wall time and CPU time (user + system) of one run, in milliseconds.
run_ms() {
  local t0 t1 cpu
  t0=$(date +%s%N)
  cpu=$( { /usr/bin/time -f '%U %S' "$@" >/dev/null; } 2>&1 | tail -1)
  t1=$(date +%s%N)
  awk -v w=$(((t1 - t0) / 1000)) -v c="$cpu" \
    'BEGIN {split(c, a, " "); printf "%.1f %.1f\n", w/1000, (a[1]+a[2])*1000}'
}
# Median wall and median CPU of $runs runs, after one warm-up run.
medians() {
  local walls=() cpus=()
  "$@" >/dev/null
  for ((i = 0; i < runs; i++)); do
    read -r w c < <(run_ms "$@")
    walls+=("$w") cpus+=("$c")
  done
  echo "$(printf '%s\n' "${walls[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" \
    "$(printf '%s\n' "${cpus[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN {print (b < a) ? b : a}'; }

# Alternate the tools round by round so that drifts of the machine hit all;
# the best of three medians of each.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
declare -A wall cpu
for name in ours fd fd_capped; do wall[$name]=1e9 cpu[$name]=1e9; done
for round in 1 2 3; do
  for name in ours fd fd_capped; do
    declare -n cmd=$name
    read -r w c < <(medians "${cmd[@]}")
    wall[$name]=$(min "${wall[$name]}" "$w") cpu[$name]=$(min "${cpu[$name]}" "$c")
  done
done
echo
echo "whole processes printing every path, warm cache (best of 3 medians of $runs runs):"
printf '  %-40s wall %8.1f ms   CPU %8.1f ms\n' "scrivlet index" "${wall[ours]}" "${cpu[ours]}"
printf '  %-40s wall %8.1f ms   CPU %8.1f ms\n' "fdfind -uu -t f" "${wall[fd]}" "${cpu[fd]}"
printf '  %-40s wall %8.1f ms   CPU %8.1f ms\n' "fdfind -uu -t f --max-results 200000" \
  "${wall[fd_capped]}" "${cpu[fd_capped]}"
awk -v o="${wall[ours]}" -v f="${wall[fd]}" -v c="${wall[fd_capped]}" \
  'BEGIN {printf "  wall ratio scrivlet/fd = %.2f   scrivlet/fd-capped = %.2f\n", o/f, o/c}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "in process, from $doc:"
"$bin" time "$tree" "$doc" "$runs" | sed 's/^/  /'

#!/usr/bin/env bash
# Times the host's Markdown scan against `fdfind -uu -e md` and
# `find -name '*.md'` on one generated tree, warm cache, and counts the
# system calls of each with strace.
#
#   bench/markdown_scan.sh [TREE]   (default: /tmp/scrivlet-bench-tree)
#   RUNS=15 BUILD_DIR=... bench/markdown_scan.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(dirname "$here")
tree=${1:-/tmp/scrivlet-bench-tree}
runs=${RUNS:-15}
build=${BUILD_DIR:-$repo/build-bench}
bin=$build/markdown_scan

require_tools "apt-get install fd-find strace …" fdfind find strace g++ cmake python3

if [[ ! -d $tree ]]; then
  python3 "$here/markdown_scan_gen.py" "$tree"
fi

build_bench "$repo" "$build" "$here/markdown_scan.cpp" "$bin"

ours=("$bin" "$tree")
fd=(fdfind -uu -e md . "$tree")
fnd=(find "$tree" -name '*.md')

# Same answer from all three, or the timing means nothing.
n_ours=$("${ours[@]}" | wc -l)
n_fd=$("${fd[@]}" | wc -l)
n_find=$("${fnd[@]}" | wc -l)
echo "tree: $tree"
echo "  folders: $(find "$tree" -mindepth 1 -type d | wc -l), files: $(find "$tree" -type f | wc -l)"
echo "  Markdown files found: scrivlet $n_ours, fd $n_fd, find $n_find"
[[ $n_ours == "$n_fd" && $n_ours == "$n_find" ]] || { echo "counts differ" >&2; exit 1; }

# Wall time of one run in microseconds.
once_us() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
median_ms() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'; }

# The tools take turns run by run, so that load from elsewhere on the
# machine falls on all of them alike; two warm-up rounds first.
for _ in 1 2; do "${ours[@]}" >/dev/null; "${fd[@]}" >/dev/null; "${fnd[@]}" >/dev/null; done
: >/tmp/scrivlet-bench-ours; : >/tmp/scrivlet-bench-fd; : >/tmp/scrivlet-bench-find
: >/tmp/scrivlet-bench-ours1
for ((i = 0; i < runs; i++)); do
  once_us "${ours[@]}" >>/tmp/scrivlet-bench-ours
  once_us "${fd[@]}" >>/tmp/scrivlet-bench-fd
  once_us "${fnd[@]}" >>/tmp/scrivlet-bench-find
  once_us "${ours[@]}" --threads 1 >>/tmp/scrivlet-bench-ours1
done
m_ours=$(median_ms </tmp/scrivlet-bench-ours)
m_ours1=$(median_ms </tmp/scrivlet-bench-ours1)
m_fd=$(median_ms </tmp/scrivlet-bench-fd)
m_find=$(median_ms </tmp/scrivlet-bench-find)
rm -f /tmp/scrivlet-bench-ours /tmp/scrivlet-bench-ours1 /tmp/scrivlet-bench-fd /tmp/scrivlet-bench-find
echo
echo "wall time, warm cache, median of $runs interleaved runs ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg) at the end):"
printf '  %-34s %8s ms\n' "scrivlet scan" "$m_ours" "scrivlet scan, one thread" "$m_ours1" \
  "fdfind -uu -e md" "$m_fd" "find -name '*.md'" "$m_find"
awk -v o="$m_ours" -v o1="$m_ours1" -v f="$m_fd" -v n="$m_find" 'BEGIN {
  printf "  ratio scrivlet/fd   = %.2f (one thread %.2f)\n", o/f, o1/f
  printf "  ratio scrivlet/find = %.2f (one thread %.2f)\n", o/n, o1/n }'

echo
echo "system calls (strace -c -f), whole process including start-up:"
folders=$(find "$tree" -mindepth 1 -type d | wc -l)
for name in ours fd fnd; do
  declare -n cmd=$name
  strace -c -f -o /tmp/scrivlet-bench-strace.txt "${cmd[@]}" >/dev/null 2>&1
  total=$(awk '/^100.00/ {print $4}' /tmp/scrivlet-bench-strace.txt)
  top=$(awk 'NR > 2 && $1 != "------" && $1 != "100.00" {print $4, $NF}' \
          /tmp/scrivlet-bench-strace.txt | sort -rn | head -6 | awk '{printf "%s %s, ", $2, $1}')
  awk -v t="$total" -v f="$folders" -v l="${cmd[0]##*/}" \
    'BEGIN {printf "  %-14s %8d calls, %.2f per folder\n", l, t, t/(f+1)}'
  echo "                 ${top%, }"
done
rm -f /tmp/scrivlet-bench-strace.txt

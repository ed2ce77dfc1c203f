#!/usr/bin/env bash
# The watcher on a tree of about 15,000 folders: time to start watching
# against `inotifywait -r` (inotify-tools), watches placed, and the latency
# from a write to the reported change.
#
#   bench/watch.sh [TREE]   (default: /tmp/scrivlet-watch-tree)
#   RUNS=7 SAMPLES=200 BUILD_DIR=... bench/watch.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
tree=${1:-/tmp/scrivlet-watch-tree}
build=${BUILD_DIR:-$repo/build-bench}
bin=$build/watch_bench

for tool in inotifywait g++ cmake python3 pkg-config; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install inotify-tools …)" >&2; exit 1; }
done

[[ -d $tree ]] || python3 "$here/watch_tree.py" "$tree"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target scrivlet_core >/dev/null 2>&1
g++ -std=c++23 -O2 -DNDEBUG -I"$repo/host" "$here/watch_bench.cpp" "$build/libscrivlet_core.a" \
  $(pkg-config --libs re2) -lpthread -o "$bin"

"$bin" "$tree" "${RUNS:-7}" "${SAMPLES:-200}"

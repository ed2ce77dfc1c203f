#!/usr/bin/env bash
# The watcher on a tree of about 15,000 folders: time to start watching
# against `inotifywait -r` (inotify-tools), watches placed, and the latency
# from a write to the reported change.
#
#   bench/watch.sh [TREE]   (default: /tmp/scrivlet-watch-tree)
#   RUNS=7 SAMPLES=200 BUILD_DIR=... bench/watch.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(dirname "$here")
tree=${1:-/tmp/scrivlet-watch-tree}
build=${BUILD_DIR:-$repo/build-bench}
bin=$build/watch_bench

require_tools "apt-get install inotify-tools …" inotifywait g++ cmake python3 pkg-config

[[ -d $tree ]] || python3 "$here/watch_tree.py" "$tree"

build_bench "$repo" "$build" "$here/watch_bench.cpp" "$bin"

"$bin" "$tree" "${RUNS:-7}" "${SAMPLES:-200}"

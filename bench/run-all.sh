#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Benchmarks are measurements,
# not tests: run them on an otherwise idle machine.
#
#   bench/run-all.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)

xrun() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1600x1000x24" "$@"; fi
}

echo "== a headless command's start against fd on an empty folder"
python3 "$here/startup/invoke.py" "$build/scrivlet"
echo "== start-up and idle memory against a minimal WebKitGTK program"
xrun python3 "$here/startup/run.py" "$build/scrivlet" "$build/startup_floor"
echo "== Markdown scan against fd and find"
"$here/markdown_scan.sh"
echo "== file index and code references"
"$here/code_files.sh"
echo "== document graph against rg"
"$here/doc_graph.sh"
echo "== watcher against inotifywait"
"$here/watch.sh"
echo "== system calls per folder while the watches are placed, against inotifywait"
python3 "$here/watch_syscalls.py" "$build/scrivlet"
echo "== rendering in the app's web view"
SCRIVLET_BIN="$build/scrivlet" xrun node "$here/render/run.mjs"
echo "== typing in the editor of a large document"
SCRIVLET_BIN="$build/scrivlet" xrun node "$here/render/typing.mjs"
echo "== diagrams in documents"
SCRIVLET_BIN="$build/scrivlet" xrun node "$here/render/diagrams.mjs"
echo "== the code viewer on a 100,000-line file and a 1,000,000-row CSV"
SCRIVLET_BIN="$build/scrivlet" xrun node "$here/code/run.mjs"
echo "== flow layout (layoutFlow under node)"
node "$here/flow/layout.mjs"
echo "== flow diagrams in documents"
SCRIVLET_BIN="$build/scrivlet" xrun node "$here/render/flow.mjs"
echo "== quick search over 5,000 documents, find in a 1 MB document, the outline while scrolling"
SCRIVLET_BIN="$build/scrivlet" xrun node "$here/search/run.mjs"
echo "== one layout step of 10,000 nodes / 30,000 links against bare d3-force, in the app's web view"
SCRIVLET_BIN="$build/scrivlet" xrun node "$here/graph/step.mjs"
echo "== the document graph screen on 10,000 documents / 30,000 links"
SCRIVLET_BIN="$build/scrivlet" xrun node "$here/graph/view.mjs"
echo "== the standalone HTML export and printing"
SCRIVLET_BIN="$build/scrivlet" xrun node "$here/export/run.mjs"
echo "== change marks of 5,000 documents against the file list, and the bytes a read writes"
SCRIVLET_BIN="$build/scrivlet" "$here/changes/run.sh"
echo "== diffs and the three-way merge of a 1 MB document with 1 % of its lines changed (node)"
node "$here/changes/diff.mjs"
echo "== the same block diff and merge in the app's changes worker"
SCRIVLET_BIN="$build/scrivlet" xrun node "$here/changes/worker.mjs"

#!/usr/bin/env bash
# The change marks of a project of 5,000 documents (25 MB, the document-graph
# generator's text): `scrivlet --invoke list_changed_documents` as a whole
# process of the built executable, beside `scrivlet --invoke
# list_markdown_files` (the file list it starts from) on the same tree, warm
# file cache:
#   cold  the first listing with an empty store: every document read and
#         hashed, the index written (a fresh data folder for each run);
#   warm  a listing with nothing changed since the one before: no document
#         read again, nothing written.
# Then the bytes one read of a document writes into the store
# (`mark_document_read`, counted with strace): a text read before, and a new
# text.
#
#   bench/changes/run.sh                  generates /tmp/scrivlet-changes-tree, deletes it after
#   KEEP=1 RUNS=9 SCRIVLET_BIN=... bench/changes/run.sh [TREE]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=$(dirname "$here")
. "$bench/lib.sh"
repo=$(dirname "$bench")
tree=${1:-/tmp/scrivlet-changes-tree}
runs=${RUNS:-9}
app=${SCRIVLET_BIN:-$repo/build/scrivlet}

require_tools "apt-get install strace …" python3 strace /usr/bin/time
[[ -x $app ]] || { echo "no executable at $app: build it, or name it in SCRIVLET_BIN" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ensure_tree "$tree" python3 "$bench/doc_graph_gen.py" "$tree" --docs 5000 --mb 25
trap 'rm -rf "$work"; if [[ -n ${made_tree:-} && -z ${KEEP:-} ]]; then rm -rf "$made_tree"; fi' EXIT
# A hash is cached only for a file that had not changed for two seconds when
# it was read (the coarsest file-system clock); a tree written just now
# waits that long, or the warm listings would read its last files again.
sleep 2

# new_store DIR: a data folder of its own with the tree registered; prints the invoke prefix.
new_store() {
  local dir=$1 id
  mkdir -p "$dir"
  id=$(SCRIVLET_PROJECTS_CONFIG=$dir/projects.json "$app" --invoke create_project \
    "{\"input\":{\"name\":\"Bench\",\"folderPath\":\"$tree\"}}" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["project"]["id"])')
  echo "$id"
}
invoke() {  # invoke DIR COMMAND ARGS
  SCRIVLET_PROJECTS_CONFIG=$1/projects.json "$app" --invoke "$2" "$3"
}
# Wall and CPU (user + system) milliseconds of one run.
run_ms() {
  local t0 t1 cpu
  t0=$(date +%s%N)
  cpu=$( { /usr/bin/time -f '%U %S' "$@" >/dev/null; } 2>&1 | tail -1)
  t1=$(date +%s%N)
  awk -v w=$(((t1 - t0) / 1000)) -v c="$cpu" 'BEGIN {split(c, a, " "); printf "%.1f %.1f\n", w/1000, (a[1]+a[2])*1000}'
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

docs=$(find "$tree" -name '*.md' | wc -l)
mb=$(du -sm "$tree" | cut -f1)
echo "tree: $tree, $docs documents, $mb MB; $runs runs each, medians; load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# Warm: one store, listed once to fill it, then timed.
warm=$work/warm
wid=$(new_store "$warm")
first=$(invoke "$warm" list_changed_documents "{\"projectId\":\"$wid\"}")
marks=$(python3 -c 'import json, sys; print(len(json.loads(sys.argv[1])["documents"]))' "$first")
files=$(invoke "$warm" list_markdown_files "{\"projectId\":\"$wid\"}" |
  python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')
echo "first listing: $marks changed of $files documents listed (the first listing counts what is there as read)"
invoke "$warm" list_markdown_files "{\"projectId\":\"$wid\"}" >/dev/null  # file cache warm

list_w=() list_c=() warm_w=() warm_c=() cold_w=() cold_c=()
for ((i = 0; i < runs; i++)); do
  read -r w c < <(run_ms env SCRIVLET_PROJECTS_CONFIG="$warm/projects.json" "$app" --invoke list_markdown_files "{\"projectId\":\"$wid\"}")
  list_w+=("$w") list_c+=("$c")
  read -r w c < <(run_ms env SCRIVLET_PROJECTS_CONFIG="$warm/projects.json" "$app" --invoke list_changed_documents "{\"projectId\":\"$wid\"}")
  warm_w+=("$w") warm_c+=("$c")
  cold=$work/cold$i
  cid=$(new_store "$cold")
  read -r w c < <(run_ms env SCRIVLET_PROJECTS_CONFIG="$cold/projects.json" "$app" --invoke list_changed_documents "{\"projectId\":\"$cid\"}")
  cold_w+=("$w") cold_c+=("$c")
  rm -rf "$cold"
done
m() { printf '%s\n' "$@" | median; }
lw=$(m "${list_w[@]}") lc=$(m "${list_c[@]}")
ww=$(m "${warm_w[@]}") wc=$(m "${warm_c[@]}")
cw=$(m "${cold_w[@]}") cc=$(m "${cold_c[@]}")
echo
echo "whole processes (wall / CPU ms, median of $runs):"
printf '  %-52s wall %7.1f   CPU %7.1f\n' "list_markdown_files" "$lw" "$lc"
printf '  %-52s wall %7.1f   CPU %7.1f   ratio to the file list %.2f\n' \
  "list_changed_documents, warm (nothing changed)" "$ww" "$wc" "$(awk -v a="$ww" -v b="$lw" 'BEGIN {print a/b}')"
printf '  %-52s wall %7.1f   CPU %7.1f   ratio to the file list %.2f\n' \
  "list_changed_documents, cold (first listing)" "$cw" "$cc" "$(awk -v a="$cw" -v b="$lw" 'BEGIN {print a/b}')"

# The bytes a read writes, by file, from the system calls that write.
written() {  # written DIR ARGS
  strace -f -qq -y -e trace=write,pwrite64,writev -o "$work/trace" \
    env SCRIVLET_PROJECTS_CONFIG="$1/projects.json" "$app" --invoke mark_document_read "$2" >/dev/null
  python3 - "$work/trace" "$1" <<'EOF'
import re, sys
total, files = 0, {}
for line in open(sys.argv[1]):
    m = re.search(r'write\d*\(\d+<([^>]*)>.*= (\d+)$', line)
    if not m or not m.group(1).startswith(sys.argv[2]):
        continue
    name = re.sub(r'/\.([^/]*)\.\d+\.\d+\.tmp$', r'/\1 (written as a temporary file, renamed into place)',
                  m.group(1)[len(sys.argv[2]) + 1:])
    name = re.sub(r'[0-9a-f]{64}', '<hash>', name)
    files[name] = files.get(name, 0) + int(m.group(2))
    total += int(m.group(2))
print("%d bytes: %s" % (total, ", ".join("%s %d" % kv for kv in sorted(files.items()))))
EOF
}
doc=$(cd "$tree" && find . -name '*.md' | sort | awk 'NR == 1' | cut -c3-)
args=$(python3 -c 'import json, sys; print(json.dumps({"projectId": sys.argv[1], "path": sys.argv[2], "content": open(sys.argv[3]).read()}))' "$wid" "$doc" "$tree/$doc")
size=$(stat -c %s "$tree/$doc")
echo
echo "one read of $doc ($size bytes) in the warm store of $files documents:"
echo "  a text not kept yet:  $(written "$warm" "$args")"
echo "  the same text again:  $(written "$warm" "$args")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Shared by the benchmark scripts (sourced, not run).

# require_tools HINT TOOL...: stops, naming the first missing tool and where it comes from.
require_tools() {
  local hint=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool ($hint)" >&2; exit 1; }
  done
}

# build_bench REPO BUILD SOURCE BIN: links a benchmark program against a
# Release build of the host core.
build_bench() {
  local repo=$1 build=$2 source=$3 bin=$4
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target scrivlet_core >/dev/null
  g++ -std=c++23 -O2 -DNDEBUG -I"$repo/host" "$source" "$build/libscrivlet_core.a" \
    $(pkg-config --libs re2) -lpthread -o "$bin"
}

# ensure_tree TREE COMMAND...: makes TREE with COMMAND when it is missing, and
# then deletes it when the script ends, unless KEEP is set.
ensure_tree() {
  local tree=$1
  shift
  [[ -d $tree ]] && return
  echo "generating $tree …" >&2
  "$@"
  made_tree=$tree
  trap 'if [[ -z ${KEEP:-} ]]; then rm -rf "$made_tree"; fi' EXIT
}

#!/bin/sh
# Builds the .deb and checks it as a person's machine would see it: the
# Debian tools' verdicts, then the package unpacked into a throw-away root
# (dpkg -x) and run from there; and `make install` with a prefix and
# DESTDIR, then uninstalled.
#
#   packaging/check-package.sh BUILD_DIR VERSION
set -eu
build=$(cd "$1" && pwd)
version=$2
arch=$(dpkg --print-architecture)
deb="$build/scrivlet_${version}_${arch}.deb"
root=$(mktemp -d "${TMPDIR:-/tmp}/scrivlet-package-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -f "$deb"
(cd "$build" && cpack -G DEB >"$root/cpack.log" 2>&1) || { cat "$root/cpack.log"; fail "cpack"; }
[ -f "$deb" ] || fail "no $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = scrivlet ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version)"
# Computed from the binaries: the toolkit comes only through the window module.
case "$(field Depends)" in
  *libwebkit2gtk-4.1-0*libc6*|*libc6*libwebkit2gtk-4.1-0*) ;;
  *) fail "dependencies not computed: $(field Depends)" ;;
esac

lintian --fail-on error --suppress-tags maintscript-calls-ldconfig "$deb" ||
  fail "lintian"

dpkg -x "$deb" "$root/installed"
usr="$root/installed/usr"
desktop-file-validate "$usr/share/applications/dev.scrivlet.Scrivlet.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$usr/share/metainfo/dev.scrivlet.Scrivlet.metainfo.xml" >"$root/as.log" ||
  { cat "$root/as.log"; fail "AppStream metadata"; }
for size in 16 24 32 48 64 128 256 512; do
  png="$usr/share/icons/hicolor/${size}x${size}/apps/dev.scrivlet.Scrivlet.png"
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "icon $png"
done
grep -q '<svg xmlns="http://www.w3.org/2000/svg"' \
  "$usr/share/icons/hicolor/scalable/apps/dev.scrivlet.Scrivlet.svg" || fail "scalable icon"
man -l "$usr/share/man/man1/scrivlet.1.gz" 2>/dev/null | grep -q -- "--invoke" || fail "man page"

# The installed executable, on a registry of its own.
check_runs() {
  bin=$1
  mkdir -p "$root/project"
  registry="$root/registry.json"
  rm -f "$registry"
  export SCRIVLET_PROJECTS_CONFIG="$registry" XDG_DATA_HOME="$root/data"
  "$bin" --invoke create_project "{\"input\":{\"name\":\"Docs\",\"folderPath\":\"$root/project\"}}" \
    >/dev/null || fail "$bin --invoke create_project"
  out=$("$bin" --invoke list_projects) || fail "$bin --invoke list_projects"
  case "$out" in *'"name":"Docs"'*) ;; *) fail "list_projects answered $out" ;; esac
  [ "$("$bin" --version)" = "Scrivlet $version" ] || fail "$bin --version"
  # The window mode finds and loads its module from the installed place; the
  # missing display is then the module's own answer.
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY GDK_BACKEND=x11 "$bin" 2>&1 >/dev/null) && fail "opened a window"
  [ "$err" = "error while running Scrivlet: the display cannot be opened" ] ||
    fail "$bin without a display: $err"
}
check_runs "$usr/bin/scrivlet"

# make install with a prefix, into DESTDIR, then make uninstall; a person's
# own list of installed files in the build folder is kept.
src=$(cd "$(dirname "$0")/.." && pwd)
installed="$build/installed-files.txt"
[ -f "$installed" ] && cp "$installed" "$root/installed.kept"
make -s -C "$src" install BUILD="$build" JOBS=2 PREFIX=/opt/scrivlet DESTDIR="$root/dest" >/dev/null
check_runs "$root/dest/opt/scrivlet/bin/scrivlet"
[ -f "$root/dest/opt/scrivlet/share/applications/dev.scrivlet.Scrivlet.desktop" ] || fail "install prefix"
make -s -C "$src" uninstall BUILD="$build" >/dev/null
left=$(find "$root/dest" -type f)
if [ -f "$root/installed.kept" ]; then mv "$root/installed.kept" "$installed"; else rm -f "$installed"; fi
[ -z "$left" ] || fail "uninstall left: $left"
[ ! -d "$root/dest/opt/scrivlet/lib/scrivlet" ] || fail "uninstall left the module folder"
echo "package $deb checked"

#!/bin/sh
# Compiles the built user interface into a C source file (a GResource), so
# the executable never reads its own page from disk.
set -eu
dist=$1
out=$2
xml=$(dirname "$out")/ui_resources.gresource.xml
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<gresources><gresource prefix="/dev/scrivlet/ui">'
  (cd "$dist" && find . -type f | LC_ALL=C sort | sed 's|^\./||') | while read -r f; do
    printf '<file>%s</file>\n' "$f"
  done
  echo '</gresource></gresources>'
} > "$xml"
glib-compile-resources --sourcedir="$dist" --generate-source --c-name scrivlet_ui \
  --target="$out" "$xml"

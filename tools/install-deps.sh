#!/bin/sh
# Installs what building, running and testing need, and nothing when it is
# already there: Debian packages (through sudo when not root), then the
# user interface's npm packages from the lock file.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)

packages="build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libre2-dev libssl-dev
  libcurl4-openssl-dev libsodium-dev minisign openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  webkit2gtk-driver xvfb xauth xdotool imagemagick python3
  chromium chromium-driver
  fonts-noto-color-emoji
  fd-find ripgrep inotify-tools strace
  dbus-daemon
  librsvg2-bin dpkg-dev lintian desktop-file-utils appstream man-db"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
command -v node >/dev/null 2>&1 || missing="$missing nodejs npm"

if [ -n "$missing" ]; then
  echo "Installing Debian packages:$missing"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi

# npm ci only when the installed tree is older than the lock file.
stamp="$here/ui/node_modules/.package-lock.json"
if [ ! -f "$stamp" ] || [ "$here/ui/package-lock.json" -nt "$stamp" ]; then
  echo "Installing the user interface's npm packages"
  (cd "$here/ui" && npm ci --no-audit --no-fund)
fi

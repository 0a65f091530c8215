#!/usr/bin/env bash
# Installs the Debian packages the engine needs to build, run and test, when missing,
# then the npm packages that build the interface and drive its browser tests (package-lock.json).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  g++ cmake make
  libboost1.81-dev libboost-json1.81-dev
  libsqlite3-dev libssl-dev libtag1-dev zlib1g-dev pkg-config
  # cover pictures scaled for phone apps
  libgd-dev
  libgtest-dev libgmock-dev
  fonts-font-awesome
  curl
  chromium chromium-driver
  # the desktop window libraries, and the display, window driver and screenshots their tests use
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # the player window decodes AAC (.m4a) through GStreamer's libav plugin
  gstreamer1.0-libav
  xvfb xdotool imagemagick
  # the folder dialogs (music and backup folders) and the printers and cash drawer (CUPS)
  zenity cups-client
  # the Debian package: its libraries' dependencies (dpkg-shlibdeps, which needs file) and its checks
  dpkg-dev file lintian desktop-file-utils appstream
)
# "--bench" adds what the benchmarks compare the engine with.
if [ "${1:-}" = "--bench" ]; then
  packages+=(nginx-light)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# Some Node.js builds bring npm inside the nodejs package: ask for the commands, not the packages.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "These packages are missing and this user cannot install them: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
    exit 1
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the installed tree is older than the lock file (or missing).
# A node_modules that is a link belongs to another checkout: npm ci would empty it there.
stamp="$root/node_modules/.package-lock.json"
if [ -L "$root/node_modules" ]; then
  :
elif [ ! -f "$stamp" ] || [ "$root/package-lock.json" -nt "$stamp" ]; then
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
fi

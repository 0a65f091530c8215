#!/usr/bin/env bash
# Checks the Debian package as a user meets it: lintian, the menu entry and the AppStream
# file pass their validators; it installs with its dependencies; an ordinary account
# starts the engine headless from the PATH, its data lands in that account's
# ~/.local/share/orvane-music (0700) and the player API answers; removing the package
# leaves that data in place. Installing needs root: any other user gets exit 77 (skip).
# Usage: install_test.sh PACKAGE.deb README.md
set -euo pipefail
package="$1"
readme="$2"

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root; run this test as root (CI does)."
  exit 77
fi
[ -f "$package" ] || fail "no package at $package: build it with ./run.sh --package"

user=orvane-pkg-test
home="/home/$user"
work="$(mktemp -d /tmp/orvane-package-test-XXXXXX)"
engine_pid=""
cleanup() {
  [ -n "$engine_pid" ] && kill -KILL "$engine_pid" 2>/dev/null || true
  if dpkg-query -W -f='${Status}' orvane-music 2>/dev/null | grep -q "install ok installed"; then
    dpkg -r orvane-music >/dev/null || true
  fi
  id "$user" >/dev/null 2>&1 && userdel -r "$user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$package" | tee "$work/lintian.txt" || fail "lintian reports errors"
# Every warning left must be explained in the README.
for tag in $(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' "$work/lintian.txt" | sort -u); do
  grep -q -- "$tag" "$readme" || fail "lintian warning $tag is not named in the README"
done

echo "== contents"
dpkg-deb -x "$package" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/com.orvanesuite.OrvaneMusic.desktop" \
  || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.orvanesuite.OrvaneMusic.metainfo.xml" \
  || fail "appstreamcli validate"
for size in 16 32 48 64 128 256; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/com.orvanesuite.OrvaneMusic.png"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "icon $icon is not ${size}x${size}"
done
for file in usr/lib/orvane-music/orvane-music usr/lib/orvane-music/ui/index.html \
            usr/lib/orvane-music/ui/index.html.br usr/lib/orvane-music/ui/index.html.gz \
            usr/share/man/man1/orvane-music.1.gz usr/lib/systemd/user/orvane-music.service; do
  [ -e "$work/root/$file" ] || fail "the package has no /$file"
done
dpkg-deb -f "$package" Depends | grep -q "libc6" || fail "no library dependencies from dpkg-shlibdeps"

echo "== install"
if ! DEBIAN_FRONTEND=noninteractive dpkg -i "$package"; then
  DEBIAN_FRONTEND=noninteractive apt-get install -f -y -qq || fail "the dependencies could not be installed"
fi
command -v orvane-music | grep -qx /usr/bin/orvane-music || fail "orvane-music is not on the PATH"
[ ! -e /etc/systemd/user/default.target.wants/orvane-music.service ] || fail "the user unit was enabled"
orvane-music --version | grep -qx "orvane-music [0-9.]*" || fail "--version"
set +e
orvane-music --no-such-option >"$work/out.txt" 2>"$work/err.txt"
code=$?
set -e
[ "$code" -eq 2 ] && [ ! -s "$work/out.txt" ] && grep -q "^Usage: orvane-music" "$work/err.txt" \
  || fail "an unknown option gave exit $code"

echo "== an ordinary user starts it headless"
id "$user" >/dev/null 2>&1 && userdel -r "$user" 2>/dev/null
useradd --create-home --shell /bin/sh "$user"
setpriv --reuid="$user" --regid="$user" --init-groups -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  orvane-music --headless >"$work/engine.txt" 2>&1 &
engine_pid=$!
url=""
for _ in $(seq 1 100); do
  url="$(sed -n 's/^\[OrvaneCode\] Local engine listening at \(http[^ ]*\)$/\1/p' "$work/engine.txt")"
  [ -n "$url" ] && break
  kill -0 "$engine_pid" 2>/dev/null || break
  sleep 0.2
done
[ -n "$url" ] || { cat "$work/engine.txt"; fail "no listening line"; }
curl -sf --max-time 10 "${url}api/state" | grep -q '^{"ok":true' || fail "GET /api/state did not answer"

data="$home/.local/share/orvane-music"
[ -f "$data/data/orvane_music.sqlite3" ] || fail "no database in $data/data"
for folder in "$data" "$data/data" "$data/updates" "$data/backups"; do
  [ "$(stat -c '%a %U' "$folder")" = "700 $user" ] || fail "$folder is $(stat -c '%a %U' "$folder")"
done
[ ! -e /usr/lib/orvane-music/data ] || fail "the engine wrote into the program folder"

kill -TERM "$engine_pid"
set +e
wait "$engine_pid"
code=$?
set -e
engine_pid=""
[ "$code" -eq 0 ] || fail "the engine ended with $code after SIGTERM"

echo "== remove"
dpkg -r orvane-music
[ ! -e /usr/lib/orvane-music/orvane-music ] && [ ! -e /usr/bin/orvane-music ] || fail "files left after removal"
[ -f "$data/data/orvane_music.sqlite3" ] || fail "removing the package removed the user's data"
echo "PASS"

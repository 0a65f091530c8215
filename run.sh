#!/usr/bin/env bash
# Installs what is missing, builds the engine in Release, lays out the program
# folder at build/dist/ and starts it there. "--no-start" stops after the build;
# "--package" builds the Debian package build/orvane-music_<version>_amd64.deb from the
# same build (with CPack) instead of starting; every other argument is passed to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

start=1
package=0
arguments=()
for argument in "$@"; do
  case "$argument" in
    --no-start) start=0 ;;
    --package) package=1; start=0 ;;
    *) arguments+=("$argument") ;;
  esac
done

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
  -DORVANE_DIST_DIR="$root/build/dist" -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/release" --parallel "$(nproc)"

echo "Program folder: $root/build/dist/"
if [ "$package" -eq 1 ]; then
  rm -f "$root"/build/package/*.deb
  cpack --config "$root/build/release/CPackConfig.cmake" -B "$root/build/package" >/dev/null
  for built in "$root"/build/package/*.deb; do
    mv -f "$built" "$root/build/"
    echo "Package: $root/build/$(basename "$built")"
  done
fi
if [ "$start" -eq 1 ]; then
  exec "$root/build/dist/orvane-music" "${arguments[@]}"
fi

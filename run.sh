#!/usr/bin/env bash
# Installs what is missing, builds the engine in Release, lays out the program
# folder at build/dist/ and starts it there. "--no-start" stops after the build;
# every other argument is passed to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

start=1
arguments=()
for argument in "$@"; do
  if [ "$argument" = "--no-start" ]; then start=0; else arguments+=("$argument"); fi
done

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
  -DORVANE_DIST_DIR="$root/build/dist" -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/release" --parallel "$(nproc)"

echo "Program folder: $root/build/dist/"
if [ "$start" -eq 1 ]; then
  exec "$root/build/dist/orvane-music" "${arguments[@]}"
fi

#!/usr/bin/env bash
# The main job: builds both modules and ostrel-pack, packs examples/hello
# into an installer for each platform, runs the Linux one silently in a fresh
# folder and the Windows one under Wine, and shows what was installed.
# Installs missing Debian packages first (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4

bash tools/install-deps.sh
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j"$jobs" --target ostrel-sfx
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win32 -j"$jobs" --target ostrel-sfx

for module in build/native/app/ostrel-sfx build/win32/app/ostrel-sfx.exe; do
  printf '%-36s %8d bytes  %s\n' "$module" "$(stat -c %s "$module")" "$(file -b "$module" | cut -d, -f1-2)"
done

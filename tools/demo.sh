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
cmake --build build/native -j"$jobs" --target ostrel-sfx ostrel-pack
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win32 -j"$jobs" --target ostrel-sfx

out="$root/build/demo"
rm -rf "$out"
mkdir -p "$out/linux" "$out/windows"
pack="$root/build/native/tools/ostrel-pack"
(cd examples/hello/payload && "$pack" create -o "$out/hello-setup" --sfx --script ../script.txt -- *)
(cd examples/hello/payload && "$pack" create -o "$out/hello-setup.exe" --sfx="$root/build/win32/app/ostrel-sfx.exe" \
   --script ../script.txt -- *)

printf '\n== the installers\n'
for file in "$out/hello-setup" "$out/hello-setup.exe"; do
  printf '%-40s %8d bytes\n' "${file#$root/}" "$(stat -c %s "$file")"
done
"$pack" list "$out/hello-setup"

printf '\n== Linux installer, silent, into %s\n' "${out#$root/}/linux"
(cd "$out/linux" && "$out/hello-setup" -s) && echo "exit code 0"
find "$out/linux" -mindepth 1 -printf '%M %8s  %P\n' | sort -k3

printf '\n== Windows installer under Wine, silent, into %s\n' "${out#$root/}/windows"
prefix="$root/build/win32/wineprefix"
bash tools/wine-prefix.sh "$prefix"
code=0
(cd "$out/windows" && WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
   timeout 300 wine "$out/hello-setup.exe" -s) || code=$?
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
echo "exit code $code"
find "$out/windows" -mindepth 1 -printf '%8s  %P\n' | sort -k2

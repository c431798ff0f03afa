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
mkdir -p "$out"
pack="$root/build/native/tools/ostrel-pack"
# The script of the example, with the setup program of each platform.
{ cat examples/hello/script.txt; echo "Setup=hello.sh"; } > "$out/script-linux.txt"
{ cat examples/hello/script.txt; echo "Setup=hello.cmd"; } > "$out/script-windows.txt"
(cd examples/hello/payload && "$pack" create -o "$out/hello-setup" --sfx --script "$out/script-linux.txt" -- *)
(cd examples/hello/payload && "$pack" create -o "$out/hello-setup.exe" --sfx=win32 --script "$out/script-windows.txt" -- *)

printf '\n== the installers\n'
for file in "$out/hello-setup" "$out/hello-setup.exe"; do
  printf '%-40s %8d bytes\n' "${file#$root/}" "$(stat -c %s "$file")"
done
"$pack" list "$out/hello-setup"

# Path=hello puts the example into the programs folder: /opt as root, else
# ~/.local/opt; under Wine, "Program Files" of the prefix. Each run starts
# with that folder gone.
if [ "$(id -u)" = 0 ]; then linux_target=/opt/hello; else linux_target="$HOME/.local/opt/hello"; fi
rm -rf "$linux_target"
printf '\n== Linux installer, silent (-s): installs into %s\n' "$linux_target"
(cd "$out" && "$out/hello-setup" -s) && echo "exit code 0"
find "$linux_target" -mindepth 1 -printf '%M %8s  %P\n' | sort -k3

prefix="$root/build/win32/wineprefix"
bash tools/wine-prefix.sh "$prefix"
windows_target="$prefix/drive_c/Program Files/hello"
rm -rf "$windows_target"
printf '\n== Windows installer under Wine, silent (-s): installs into C:\\Program Files\\hello\n'
code=0
(cd "$out" && WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
   timeout 300 wine "$out/hello-setup.exe" -s) || code=$?
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
echo "exit code $code"
find "$windows_target" -mindepth 1 -printf '%8s  %P\n' | sort -k2

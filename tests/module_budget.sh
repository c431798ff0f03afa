#!/usr/bin/env bash
# Fails when a module is not the kind of executable it must be, when it
# grows past its size budget (the archive must start within the first
# 0x7FFF0 bytes of an installer, so both modules stay far below that; the
# Windows module, which every download carries, is held to 190 KB), or
# when its link map shows the C++ runtime's exception machinery or streams.
set -euo pipefail
module=$1 kind=$2 budget=$((300 * 1024))
[ "$kind" = win32 ] && budget=$((190 * 1024))
[ -f "$module" ] || { echo "missing module $module"; exit 1; }
size=$(stat -c %s "$module")
description=$(file -b "$module")
echo "$module: $size bytes (budget $budget): $description"
case $kind in
  win32) [[ $description == *"PE32 executable"*"(GUI)"*"Intel 80386"* || $description == *"PE32 executable"*"(GUI)"*"Intel i386"* ]] \
           || { echo "not a PE32 i686 GUI executable"; exit 1; } ;;
  linux) [[ $description == ELF*executable* ]] || { echo "not a Linux executable"; exit 1; } ;;
esac
[ "$size" -le "$budget" ] || { echo "module over budget"; exit 1; }
map="$module.map"
[ -f "$map" ] || { echo "missing link map $map"; exit 1; }
forbidden='(eh_throw|eh_personality|cp-demangle|ios_init|iostream-inst|locale_init)\.o'
if grep -Eq "\(($forbidden)\)" "$map"; then
  echo "the module links runtime parts it must not:"
  grep -Eo "[^ /]+\.a\(($forbidden)\)" "$map" | sort -u
  exit 1
fi

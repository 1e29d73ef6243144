#!/usr/bin/env bash
# The 32-bit (i386, -m32) Linux build with AddressSanitizer and UndefinedBehaviorSanitizer and its
# tests: faults of 32-bit types (a 32-bit long and size_t, as in the Windows DLL) show here on
# an amd64 machine. Installs what is missing (the i386 architecture, scripts/packages-i386.txt).
#   bash scripts/m32.sh [build-dir]          (default: build-m32)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-m32}

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  "${sudo_cmd[@]}" apt-get update
  updated=1
fi
mapfile -t packages < <(grep -v '^#' scripts/packages-i386.txt | sed '/^$/d')
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$updated" -eq 1 ] || "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake \
  -DVORK_WERROR=ON -DVORK_SANITIZE=ON -DVORK_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  bash scripts/test.sh "$build_dir"

#!/usr/bin/env bash
# Builds the 32-bit Windows DLL, build-win/Vork.dll, and its tests with mingw-w64, and runs the
# whole test suite under Wine with a private Wine prefix and home (never the machine's own).
#   bash scripts/windows.sh              install what is missing, build, test
#   bash scripts/windows.sh --build-only
# Environment: VORK_WIN_BUILD (build folder, default build-win), VORK_JOBS (default 8),
# VORK_CMAKE_OPTIONS (extra CMake options of the DLL's build).
#
# What the target needs and Debian does not ship for it is built once and kept in the build
# folder (<build>/deps): OpenSSL's libcrypto from Debian's own source package (whatever version
# the registry serves), with the legacy provider built in (the tests' SEED and DES oracles), and
# GoogleTest from the googletest package's sources. Progress goes to standard error; standard
# output gets ctest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_only=0
[ "${1:-}" = "--build-only" ] && build_only=1
jobs=${VORK_JOBS:-8}
triple=i686-w64-mingw32
toolchain=$root/cmake/toolchain-$triple.cmake
mkdir -p "${VORK_WIN_BUILD:-build-win}"
build=$(cd "${VORK_WIN_BUILD:-build-win}" && pwd)
deps=$build/deps

say() { echo "== windows: $*" >&2; }
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# ---------------------------------------------------------------- packages
packages=(g++-mingw-w64-i686-posix libz-mingw-w64-dev googletest wine wine32 dpkg-dev cmake ninja-build)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -q >&2
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

# ---------------------------------------------------------------- OpenSSL's libcrypto for the target
if [ ! -f "$deps/lib/libcrypto.a" ]; then
  say "building OpenSSL's libcrypto for $triple"
  work=$build/openssl
  rm -rf "$work"
  apt_dir=$work/apt
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/src"
  # A private apt configuration: the system's Debian sources as deb-src entries, with lists and
  # cache of its own. The system's apt configuration is read, never written.
  : > "$apt_dir/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]\+\(.*debian.*\)$/deb-src \1/p' "$f" >> "$apt_dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822: keep the paragraphs that name a Debian archive, typed as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /URIs:[^\n]*debian/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" > "$apt_dir/parts/$(basename "$f")"
  done
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
            -o "APT::Sandbox::User=root")
  apt-get "${apt_opts[@]}" -q update >&2
  (cd "$work/src" && apt-get "${apt_opts[@]}" -q source openssl >&2)
  src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -n 1)
  [ -n "$src" ] || { echo "windows.sh: no OpenSSL source package unpacked" >&2; exit 1; }
  # no-asm: the x86 perlasm output is position-independent ELF code the PE assembler refuses.
  (cd "$src" &&
    ./Configure mingw no-shared no-module no-asm no-tests no-engine no-async no-autoload-config \
      --prefix="$deps" --libdir=lib --openssldir="$deps/ssl" \
      CC=$triple-gcc-posix AR=$triple-ar RANLIB=$triple-ranlib RC=$triple-windres >&2 &&
    make -j"$jobs" build_libs >&2 &&
    make install_dev >&2) > "$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
  rm -rf "$work"
fi

# ---------------------------------------------------------------- GoogleTest for the target
if [ ! -f "$deps/lib/libgtest.a" ]; then
  say "building GoogleTest for $triple"
  cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" >&2
  cmake --build "$build/googletest" --parallel "$jobs" >&2
  cmake --install "$build/googletest" >&2
  rm -rf "$build/googletest"
fi

# ---------------------------------------------------------------- the DLL and the tests
win_options=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORK_WIN32_DEPS="$deps" -DOPENSSL_ROOT_DIR="$deps"
             -DOPENSSL_USE_STATIC_LIBS=ON -DZLIB_LIBRARY=/usr/$triple/lib/libz.a
             -DZLIB_INCLUDE_DIR=/usr/$triple/include -DVORK_WERROR=ON -DVORK_BENCH=OFF
             -DCMAKE_BUILD_TYPE=Release)
say "building $build/Vork.dll and the tests"
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja "${win_options[@]}" ${VORK_CMAKE_OPTIONS:-} >&2
cmake --build "$build" --parallel "$jobs" >&2
# The cdecl form of the DLL, for its export table and its callers' stack discipline.
say "building the cdecl form in $build/cdecl"
cmake -S . -B "$build/cdecl" -G Ninja "${win_options[@]}" -DVORK_WIN32_CALLCONV=cdecl >&2
cmake --build "$build/cdecl" --parallel "$jobs" --target vork vork_exports_tests >&2
# The Linux loopback host, for the approval from the DLL under Wine against a native host.
linux_host=${VORK_LINUX_HOST:-}
if [ -z "$linux_host" ]; then
  say "building the Linux vork-host in $build/linux-host"
  cmake -S . -B "$build/linux-host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORK_TESTS=OFF \
    -DVORK_BENCH=OFF >&2
  cmake --build "$build/linux-host" --parallel "$jobs" --target vork-host >&2
  linux_host=$build/linux-host/tools/vork-host
fi
[ "$build_only" -eq 1 ] && exit 0

# ---------------------------------------------------------------- the suite under Wine
# A private prefix and home: Wine's documents folder is the home itself. One Wine server for
# the whole run, so that no test pays for the prefix's start-up.
export WINEPREFIX=$build/wine/prefix
export HOME=$build/wine/home
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
mkdir -p "$HOME" "$WINEPREFIX"
# A server an earlier run left for this prefix goes first; then one persistent server.
wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "creating the Wine prefix"
fi
wineboot -i > "$build/wine/wineboot.log" 2>&1 || { cat "$build/wine/wineboot.log" >&2; exit 1; }

say "running the tests under Wine"
export VORK_LINUX_HOST=$linux_host
export VORK_LINUX_HOST_DIR=$build/wine/linux-host
mkdir -p "$VORK_LINUX_HOST_DIR"
status=0
ctest --test-dir "$build" -j"$jobs" --output-on-failure > "$build/ctest.log" 2>&1 || status=$?
ctest --test-dir "$build/cdecl" -j"$jobs" -R '^(ExportTable|PeExportTable|LoneDll)\.' \
  --output-on-failure > "$build/ctest-cdecl.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  grep -v '^[[:space:]]*[0-9]*/[0-9]* Test' "$build/ctest.log" | tail -n 200 >&2
  tail -n 40 "$build/ctest-cdecl.log" >&2
fi
grep -h 'tests passed' "$build/ctest-cdecl.log" | sed 's/^/cdecl build: /' >&2 || true
grep -h 'tests passed' "$build/ctest.log" || echo "no ctest summary (see $build/ctest.log)"
exit "$status"

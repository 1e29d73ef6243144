#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds and runs tests/consumer against it, once
# through the CMake package (shared and static library) and once through pkg-config; then builds
# it with the source tree as a subproject (add_subdirectory).
#   bash tests/consumer/run.sh [build-dir]       (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log"
test -L "$prefix/lib/libvork.so.5" || { cat "$work/install.log"; echo "no libvork.so.5 under $prefix/lib"; exit 1; }

echo "-- consumer through find_package(Vork)"
cmake -S tests/consumer -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > "$work/cmake.log" || { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/cmake" > "$work/cmake-build.log" || { cat "$work/cmake-build.log"; exit 1; }
"$work/cmake/vork_consumer"
"$work/cmake/vork_consumer_static"

echo "-- consumer through pkg-config"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" cmake -S tests/consumer -B "$work/pkg" -G Ninja \
  -DVORK_CONSUMER_USE=pkg-config > "$work/pkg.log" || { cat "$work/pkg.log"; exit 1; }
cmake --build "$work/pkg" > "$work/pkg-build.log" || { cat "$work/pkg-build.log"; exit 1; }
"$work/pkg/vork_consumer"
# And by hand, as a Makefile would use it.
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" cc -o "$work/by-hand" tests/consumer/main.c \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs vork) -Wl,-rpath,"$prefix/lib"
"$work/by-hand"

echo "-- consumer with the source tree as a subproject"
cmake -S tests/consumer -B "$work/sub" -G Ninja -DVORK_CONSUMER_USE=subproject \
  -DVORK_SOURCE="$PWD" > "$work/sub.log" || { cat "$work/sub.log"; exit 1; }
cmake --build "$work/sub" --parallel > "$work/sub-build.log" || { tail -50 "$work/sub-build.log"; exit 1; }
"$work/sub/vork_consumer"

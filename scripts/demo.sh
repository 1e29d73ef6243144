#!/usr/bin/env bash
# A first approval end to end: installs what a fresh Debian 12 machine lacks and builds (as
# scripts/test.sh does), then runs examples/first_approval.c against the loopback host
# vork-host: a Main_Vork approval, a Vork_Approval, Main_Confirm, and lost answers reversed on
# the next call. The library's files go to a temporary HOME, shown at the end and then removed.
#   bash scripts/demo.sh [build-dir]         (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
[ -f "$build_dir/build.ninja" ] || bash scripts/setup.sh "$build_dir"
cmake --build "$build_dir" --parallel --target vork_first_approval vork-host

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$build_dir/examples/vork_first_approval" --keep-home "$build_dir/tools/vork-host" | tee "$log" || status=$?
home=$(sed -n 's/^The temporary HOME \(.*\) is kept\.$/\1/p' "$log")
if [ -n "$home" ] && [ -d "$home" ]; then
  data="$home/Documents/VORK/VorkDLL"
  echo
  echo "== What the library keeps in its data folder ($data)"
  (cd "$data" && find . -type f | sort | sed 's/^\.\//  /')
  echo
  echo "== vork.ini"
  tr -d '\r' < "$data/vork.ini" | sed 's/^/  /'
  echo
  echo "== the last lines of the daily log (card data masked by the library)"
  cat "$data"/LOG/log*.txt | tr -d '\r' | tail -n 12 | LC_ALL=C sed 's/[^[:print:]]/./g; s/^/  /' | cut -c1-160
  rm -rf "$home"
  echo
  echo "The temporary HOME $home is removed."
fi
exit "$status"

#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# in build-fuzz and runs each for the given time; fails when any target finds a crash, a leak, a
# time-out or a broken invariant.
#   bash scripts/fuzz.sh [seconds-per-target]      (default 20)
#   bash scripts/fuzz.sh --replay                  (CI: every seed input of fuzz/corpus/<t>/
#                                                   and 2,000 inputs from the fixed seed 1)
# Needs clang and its fuzzer runtime (scripts/packages.txt; bash scripts/setup.sh installs them).
#
# The targets run side by side, VORK_FUZZ_JOBS at a time (default: the number of processors).
# Target <t> keeps its corpus in build-fuzz/corpus/<t>/ (seeded from fuzz/corpus/<t>/ when that
# exists, with fuzz/<t>.dict as its dictionary when that exists), writes its log to
# build-fuzz/logs/<t>.log and what it finds to build-fuzz/artifacts/<t>/. Re-run one finding with
#   build-fuzz/fuzz/<t> build-fuzz/artifacts/<t>/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
replay=0
if [ "${1:-}" = "--replay" ]; then
  replay=1
  shift
fi
seconds=${1:-20}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: bash scripts/fuzz.sh [seconds-per-target]" >&2
  exit 2
fi
build_dir=build-fuzz
root=$(pwd)

for tool in clang clang++ cmake ninja; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz: $tool is missing; bash scripts/setup.sh installs what scripts/packages.txt lists" >&2
    exit 2
  fi
done

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DVORK_FUZZ=ON -DVORK_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel --target fuzz_targets

targets=()
for source in fuzz/*.cpp; do
  [ -e "$source" ] || continue
  targets+=("$(basename "$source" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in fuzz/"
  exit 0
fi

symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || command -v addr2line || true)
jobs=${VORK_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
rm -rf "$build_dir/tmp" "$build_dir/logs"
mkdir -p "$build_dir/logs"
# The targets' temporary homes: in memory when possible, since the library flushes every file it
# replaces to the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  homes=$(mktemp -d /dev/shm/vork-fuzz.XXXXXX)
else
  homes="$root/$build_dir/tmp"
fi
trap 'rm -rf "$homes"' EXIT

run_target() {
  local t=$1
  local corpus="$root/$build_dir/corpus/$t" artifacts="$root/$build_dir/artifacts/$t/"
  local tmp="$homes/$t" log="$root/$build_dir/logs/$t.log"
  local args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -use_value_profile=1
              -print_final_stats=1 -artifact_prefix="$artifacts")
  # Replay is deterministic: the seed inputs, then a fixed number of inputs from a fixed seed,
  # into a fresh corpus folder (nothing is written into fuzz/corpus/).
  if [ "$replay" -eq 1 ]; then
    rm -rf "$corpus"
    args=(-runs=2000 -seed=1 -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix="$artifacts")
  fi
  [ -f "fuzz/$t.dict" ] && args+=(-dict="fuzz/$t.dict")
  mkdir -p "$corpus" "$artifacts" "$tmp"
  local dirs=("$corpus")
  [ -d "fuzz/corpus/$t" ] && dirs+=("fuzz/corpus/$t")
  local rc=0
  TMPDIR="$tmp" ASAN_SYMBOLIZER_PATH="$symbolizer" \
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timeout --kill-after=10 $((seconds + 300)) "$build_dir/fuzz/$t" "${args[@]}" "${dirs[@]}" \
    >"$log" 2>&1 || rc=$?
  echo "$rc" >"$root/$build_dir/logs/$t.rc"
}

if [ "$replay" -eq 1 ]; then
  echo "== replaying the seed inputs of ${targets[*]}, $jobs at a time"
else
  echo "== fuzzing ${targets[*]} for ${seconds}s each, $jobs at a time"
fi
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

failed=()
for t in "${targets[@]}"; do
  log="$build_dir/logs/$t.log"
  rc=$(cat "$build_dir/logs/$t.rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
  if [ "$rc" -eq 0 ]; then
    echo "$t: ok, ${runs:-?} runs, ${cov:-cov: ?}"
    continue
  fi
  failed+=("$t")
  echo "$t: FAILED (exit $rc); the end of $log:"
  tail -n 60 "$log" | sed 's/^/  /'
  finding=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
  if [ -n "$finding" ] && [ -f "$finding" ]; then
    echo "  input ($(wc -c <"$finding") bytes, hex):"
    od -An -tx1 -v "$finding" | head -n 40 | sed 's/^/  /'
    echo "  re-run: $build_dir/fuzz/$t $finding"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi

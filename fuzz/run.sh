#!/usr/bin/env bash
# fuzz/run.sh SECONDS [harness ...]
# Builds the libFuzzer harnesses (clang, AddressSanitizer, UBSan) in
# build-fuzz/ and runs each named harness (default: all) for SECONDS on its
# seed corpus fuzz/corpus/<harness>/. Inputs found on the way are kept in
# build-fuzz/corpus/<harness>/, crashing inputs in build-fuzz/crashes/.
# LATTIVOX_FUZZ_PARALLEL=N runs N harnesses at once (default 1);
# LATTIVOX_FUZZ_ARGS adds libFuzzer options; LATTIVOX_FUZZ_BUILD names another
# build directory. Status 1 when a harness fails.
set -u
ROOT="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)"
BUILD="${LATTIVOX_FUZZ_BUILD:-$ROOT/build-fuzz}"

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [harness ...]" >&2
  exit 2
fi
SECS="$1"
shift
if [ $# -gt 0 ]; then
  HARNESSES=("$@")
else
  HARNESSES=()
  for f in "$ROOT"/fuzz/fuzz_*.cpp; do
    n="$(basename "$f" .cpp)"
    HARNESSES+=("${n#fuzz_}")
  done
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ is missing (Debian packages clang, libclang-rt-14-dev and libomp-14-dev)" >&2
  exit 1
fi

# --- build ----------------------------------------------------------------------
targets=()
for h in "${HARNESSES[@]}"; do
  [ -f "$ROOT/fuzz/fuzz_$h.cpp" ] || { echo "fuzz/run.sh: no harness named $h" >&2; exit 2; }
  targets+=("fuzz_$h")
done
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DLATTIVOX_FUZZ=ON >/dev/null ||
    { rm -f "$BUILD/CMakeCache.txt"; exit 1; }
fi
cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}" >"$BUILD/build.log" 2>&1 ||
  { cat "$BUILD/build.log" >&2; exit 1; }

# --- runs -----------------------------------------------------------------------
mkdir -p "$BUILD/crashes" "$BUILD/logs"
# The harnesses' scratch directories (a crash leaves its own behind), in
# memory where possible, removed with the run.
if [ -z "${LATTIVOX_FUZZ_TMP:-}" ]; then
  LATTIVOX_FUZZ_TMP="$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/lattivox_fuzz_run.XXXXXX")"
  trap 'rm -rf "$LATTIVOX_FUZZ_TMP"' EXIT
fi
export LATTIVOX_FUZZ_TMP
# Two threads per harness: the parallel readers run as such, and several
# harnesses at once do not crowd the cores.
export LATTIVOX_THREADS="${LATTIVOX_THREADS:-2}"
run_one() {
  local h="$1" work="$BUILD/corpus/$1" seeds="$ROOT/fuzz/corpus/$1" dict="$ROOT/fuzz/dict/$1.dict"
  local extra=()
  mkdir -p "$work"
  [ -f "$dict" ] && extra+=("-dict=$dict")
  # (With -fork and -ignore_crashes libFuzzer ends with status 0 after
  # crashes: the inputs it keeps tell.)
  local stamp="$BUILD/logs/$h.start"
  touch "$stamp"
  [ -d "$seeds" ] || seeds=""
  # shellcheck disable=SC2086
  "$BUILD/fuzz/fuzz_$h" -max_total_time="$SECS" -timeout=20 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$BUILD/crashes/$h-" \
    "${extra[@]}" ${LATTIVOX_FUZZ_ARGS:-} "$work" $seeds >"$BUILD/logs/$h.log" 2>&1
  local st=$?
  local found
  found="$(find "$BUILD/crashes" -name "$h-*" -newer "$stamp" | wc -l)"
  [ "$found" -gt 0 ] && [ $st -eq 0 ] && st=1
  local runs  # inputs run: the final statistics, or the last progress line of -fork runs
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/logs/$h.log" | grep -o '[0-9]*$' | tail -n 1)"
  [ -n "$runs" ] || runs="$(grep -o '^#[0-9]*' "$BUILD/logs/$h.log" | tail -n 1 | tr -d '#')"
  if [ $st -eq 0 ]; then
    echo "fuzz $h: ${SECS}s, ${runs:-?} inputs, no fault"
  else
    echo "fuzz $h: FAILED (status $st, $found inputs kept in $BUILD/crashes), see $BUILD/logs/$h.log:" >&2
    grep -E 'ERROR|SUMMARY|check failed|Test unit written' "$BUILD/logs/$h.log" | head -n 8 >&2
  fi
  return $st
}

status=0
parallel="${LATTIVOX_FUZZ_PARALLEL:-1}"
pids=()
for h in "${HARNESSES[@]}"; do
  run_one "$h" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status

#!/usr/bin/env bash
# Times the heavy commands on large generated inputs. One row per command:
# input and output MB, wall seconds (best of 3), input MB/s, peak resident
# memory (/usr/bin/time -v), and beside it the floor measured in the same run
# - reading the same input bytes and writing the same number of output bytes,
# best of 3 - with our time as a multiple of it. Not part of ./test.sh.
# Usage: bench/run.sh [case ...]   (cases: bench/cases/*.sh; LATTIVOX_THREADS
# sets the threads of the program as for any run; BENCH_DIR the directory of
# the generated inputs, /tmp/lattivox_bench by default)
set -eu
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/setup.sh"
lv_install "${LV_PACKAGES[@]}" time
lv_build "$ROOT/build"
BIN="${BENCH_BIN:-$ROOT/build/lattivox}"  # BENCH_BIN: another build to compare
WORK="${BENCH_DIR:-/tmp/lattivox_bench}"
META="$WORK/.meta"  # the timing files, apart from every command's outputs
mkdir -p "$WORK" "$META"

# gen NAME: compiles bench/gen_NAME.cpp once and prints the generator's path.
gen() {
  local exe="$WORK/gen_$1"
  if [ ! -x "$exe" ] || [ "$ROOT/bench/gen_$1.cpp" -nt "$exe" ]; then
    g++ -std=c++17 -O2 -o "$exe" "$ROOT/bench/gen_$1.cpp"
  fi
  echo "$exe"
}

# best_of_3 DIR COMMAND...: runs COMMAND in DIR three times; sets BEST (wall
# seconds of the fastest run, to the millisecond) and PEAK (largest resident
# set, kB, from /usr/bin/time).
# Before each run the files listed in FRESH (paths) are removed, so that
# every run writes its outputs anew, as the first one did.
FRESH=()
best_of_3() {
  local dir="$1" i t m start; shift
  BEST="" PEAK=0
  for i in 1 2 3; do
    [ ${#FRESH[@]} -eq 0 ] || rm -f "${FRESH[@]}"
    start=$(date +%s%N)
    ( cd "$dir" && /usr/bin/time -v -o "$META/time.txt" "$@" >/dev/null 2>&1 ) || true
    t=$(( $(date +%s%N) - start ))
    t=$(awk -v ns="$t" 'BEGIN {printf "%.3f", ns / 1e9}')
    m=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$META/time.txt")
    if [ -z "$BEST" ] || awk "BEGIN{exit !($t < $BEST)}"; then BEST=$t; fi
    if [ "$m" -gt "$PEAK" ]; then PEAK=$m; fi
  done
}

# The floor: reads IN bytes from the files (in turn, from the first again when
# they hold fewer) and writes OUT bytes to DIR/.floor_out, 1 MB at a time.
FLOOR_SCRIPT='
  dir=$1 in=$2 out=$3; shift 3
  total=0
  for f; do total=$((total + $(stat -c %s "$f"))); done
  while [ "$in" -gt 0 ] && [ "$total" -gt 0 ]; do
    for f; do
      n=$(stat -c %s "$f"); [ "$n" -gt "$in" ] && n=$in
      [ "$n" -gt 0 ] && dd if="$f" of=/dev/null bs=1M count="$n" iflag=count_bytes status=none
      in=$((in - n))
      [ "$in" -gt 0 ] || break
    done
  done
  dd if=/dev/zero of="$dir/.floor_out" bs=1M count="$out" iflag=count_bytes status=none
'

printf '%-38s %8s %8s %8s %9s %8s %8s %7s\n' "command" "in MB" "out MB" "wall s" "in MB/s" "peak MB" \
  "floor s" "ratio"

# bench_case LABEL DIR INPUT COMMAND...: one row for COMMAND run in DIR.
# INPUT is the list of files the command reads (paths relative to DIR, or
# absolute; a file read twice is named twice), or their size in bytes, or
# "read": the bytes the command reads through read calls (for a command that
# reads a part of a large binary file), counted by the system; a size is
# read for the floor from the largest file in DIR. The output is every file in
# DIR the command writes. A first run, not timed, finds the outputs; those it
# creates are removed before every timed run (and the floor's before each of
# its runs).
bench_case() {
  local label="$1" dir="$2" input="$3"; shift 3
  local files=() in_bytes=0 f
  if [[ "$input" =~ ^[0-9]+$ ]] || [ "$input" = read ]; then
    [ "$input" = read ] || in_bytes=$input
    files=("$(find "$dir" -maxdepth 1 -type f -printf '%s %f\n' | sort -n | tail -n 1 | cut -d' ' -f2-)")
  else
    read -r -a files <<< "$input"
  fi
  local paths=()
  for f in "${files[@]}"; do
    [[ "$f" = /* ]] && paths+=("$f") || paths+=("$dir/$f")
  done
  if [ "$in_bytes" -eq 0 ]; then
    for f in "${paths[@]}"; do in_bytes=$((in_bytes + $(stat -c %s "$f"))); done
  fi
  local before
  before=$(find "$dir" -maxdepth 1 -type f -printf '%f\n')
  touch "$META/stamp"
  sleep 0.01
  if [ "$input" = read ]; then
    # A subshell's read count includes those of the children it waited for.
    in_bytes=$( cd "$dir" && { "$@" >/dev/null 2>&1 || true; } && awk '/^rchar/ {print $2}' "/proc/$BASHPID/io" )
  else
    ( cd "$dir" && "$@" >/dev/null 2>&1 ) || true
  fi
  local out_bytes
  out_bytes=$(find "$dir" -maxdepth 1 -type f -newer "$META/stamp" ! -name .floor_out -printf '%s\n' |
              awk '{s += $1} END {print s + 0}')
  FRESH=()
  while IFS= read -r f; do
    grep -qxF -- "$f" <<< "$before" || FRESH+=("$dir/$f")
  done < <(find "$dir" -maxdepth 1 -type f -newer "$META/stamp" ! -name .floor_out -printf '%f\n')
  best_of_3 "$dir" "$@"
  local ours=$BEST peak=$PEAK
  FRESH=("$dir/.floor_out")
  best_of_3 "$dir" bash -c "$FLOOR_SCRIPT" floor "$dir" "$in_bytes" "$out_bytes" "${paths[@]}"
  FRESH=()
  local floor=$BEST
  rm -f "$dir/.floor_out"
  awk -v l="$label" -v i="$in_bytes" -v o="$out_bytes" -v t="$ours" -v m="$peak" -v f="$floor" 'BEGIN {
    printf "%-38s %8.1f %8.1f %8.3f %9.1f %8.1f %8.3f %6.1fx\n", l, i / 1e6, o / 1e6, t,
           (t > 0 ? i / 1e6 / t : 0), m / 1024, f, (f > 0 ? t / f : 0) }'
}

# bench_read LABEL FILE...: reading the files alone (cat), as a row of its own.
bench_read() {
  local label="$1"; shift
  bench_case "$label (read only)" "$WORK" "$*" cat "$@"
}

cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=($(ls "$ROOT/bench/cases" | sed 's/\.sh$//'))
for c in "${cases[@]}"; do
  echo "== $c"
  . "$ROOT/bench/cases/$c.sh"
done

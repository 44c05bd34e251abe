#!/usr/bin/env bash
# Times the heavy commands on large generated inputs: best of 3 seconds, MB/s
# of input, peak resident memory (/usr/bin/time -v) and, beside each, the time
# to just read the same bytes. Not part of ./test.sh. Usage: bench/run.sh [case ...]
set -eu
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/setup.sh"
lv_install "${LV_PACKAGES[@]}" time
lv_build "$ROOT/build"
BIN="$ROOT/build/lattivox"
WORK="${BENCH_DIR:-/tmp/lattivox_bench}"
mkdir -p "$WORK"

# gen NAME: compiles bench/gen_NAME.cpp once and prints the generator's path.
gen() {
  local exe="$WORK/gen_$1"
  if [ ! -x "$exe" ] || [ "$ROOT/bench/gen_$1.cpp" -nt "$exe" ]; then
    g++ -std=c++17 -O2 -o "$exe" "$ROOT/bench/gen_$1.cpp"
  fi
  echo "$exe"
}

# bench_case LABEL DIR INPUT_BYTES COMMAND...: runs COMMAND in DIR three times.
bench_case() {
  local label="$1" dir="$2" bytes="$3"; shift 3
  local best="" peak=0 i t m
  for i in 1 2 3; do
    ( cd "$dir" && /usr/bin/time -v -o "$WORK/time.txt" "$@" >/dev/null 2>&1 ) || true
    t=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$WORK/time.txt")
    m=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  awk -v l="$label" -v t="$best" -v b="$bytes" -v m="$peak" \
    'BEGIN{printf "%-34s %8.3f s %9.1f MB/s %9.1f MB peak\n", l, t, (t>0? b/1e6/t : 0), m/1024}'
}

# bench_read LABEL FILE...: time to read the bytes alone (best of 3).
bench_read() {
  local label="$1"; shift
  local bytes
  bytes=$(cat "$@" | wc -c)
  bench_case "$label (read only)" "$WORK" "$bytes" cat "$@"
}

cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=($(ls "$ROOT/bench/cases" | sed 's/\.sh$//'))
for c in "${cases[@]}"; do
  echo "== $c"
  . "$ROOT/bench/cases/$c.sh"
done

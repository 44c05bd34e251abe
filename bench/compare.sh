#!/usr/bin/env bash
# Before/after comparison of two builds of the program: every case of a case
# list is run by both binaries, with each thread count, and everything a run
# leaves is compared - exit status, standard output, standard error and every
# file it created, changed or removed (name, kind, permission bits, content
# checksum). One line per case that differs ("DIFF case threads=N: step K
# (its words): status stdout stderr file:NAME ..."), a "NOTE" line where one
# binary's outputs differ between two thread counts (the program promises the
# same output for any count; a note is no difference), a summary, status 1
# when anything differs. Not part of ./test.sh.
#
# Usage: bench/compare.sh OLD_BINARY NEW_BINARY [--threads "1 16"] [--only REGEX]
#                         [--keep DIR] [--cases FILE] [--jobs N]
#   --threads LIST  LATTIVOX_THREADS values, each case runs with every one ("1 16")
#   --only REGEX    only the cases whose name matches REGEX (extended regular expression)
#   --keep DIR      leaves DIR/<case>/<threads>/{old,new}/ (the folders as the runs
#                   left them) and {old,new}.rec/ (N.out, N.err of step N, manifest)
#                   for every case run; e.g. diff -r DIR/<case>/1/old DIR/<case>/1/new
#   --cases FILE    the case list (bench/compare_cases.txt)
#   --jobs N        cases run at once (the machine's cores)
# SHARED_DATA is the folder of the real VASP runs, $D in the case list
# (default: shared/data beside the main repository, i.e. ../shared/data from
# its root); $T is tests/data of this repository.
#
# Each case is run in one folder path for both binaries and every thread
# count, one after the other (the inputs copied anew each time), so a message
# that names a path is the same for both; cases run in parallel. Every run of
# a binary is named "lattivox" (argv[0]: --wfun -e prints it) and has
# HOME=<case folder>/home, LC_ALL=C, standard input /dev/null and 120 s at
# most per step (status 124 past that). --pot reads the user's own
# ~/.potpath (from the password database, not HOME): on a machine whose user
# has none, its runs here only fail.
#
# The case list, one entry a line ('#' starts a comment line):
#   NAME | INPUT... | STEP ; STEP ; ...
#     INPUT  SRC or SRC>DEST: a file, or a folder copied whole, from $T/... or
#            $D/... (DEST a name in the case folder, sub-folders made; default
#            the source's own name). Inputs are made writable.
#     STEP   [VAR=value ...] WORDS: WORDS starting with '-' or after "lv" are a
#            run of the binary (an empty "lv" is a run without words); "put FILE
#            TEXT..." writes TEXT (as written, blanks kept; printf %b escapes such
#            as \n and \t); cp, mv, rm, rmdir, mkdir, ln, chmod, touch, truncate, mkfifo
#            and sed run as such (helpers: their status and outputs are compared
#            too but they are no command runs); "synth-eigenval LIST OUT [ISPIN]"
#            writes a model EIGENVAL over the k-points of LIST. $C in a word is
#            the case folder, $T and $D as in the inputs; "@DIR" before the words
#            runs the step in that sub-folder.
#            VAR=value words set the environment of that step.
#   define NAME = STEP ; STEP ...    a step "%NAME a b" is replaced by these
#            steps, with $1, $2 ... replaced by a, b ...
#   mask REGEX TARGET SEDEXPR       for the cases whose name matches REGEX, the
#            output TARGET (stdout, stderr or a file name glob) is passed
#            through sed -E SEDEXPR before its checksum: only for outputs that
#            are not deterministic (a date, a process id); each mask is shown
#            in the summary with the number of case runs it applied in.
set -u
export LC_ALL=C

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SELF="$ROOT/bench/compare.sh"
declare -A HASH_OF=() STAMP_OF=()

# --- one case, in a worker process ---------------------------------------------------------

# snapshot: the entries below the current folder, sorted, one a line:
# "path<TAB>kind+mode<TAB>checksum or link target". A file is hashed again
# only when its inode, size, modification or change time moved since the last
# snapshot of the run (HASH_OF, STAMP_OF); masked files are hashed after their
# mask.
snapshot() {
  local -a entries=() todo=()
  local e p rest kind mode link stamp h
  # path, kind, mode, stamp, link target: the one field that may be empty last
  mapfile -t entries < <(find . -mindepth 1 -printf '%P\t%y\t%m\t%i %s %T@ %C@\t%l\n' | sort)
  for e in "${entries[@]}"; do
    p=${e%%$'\t'*} rest=${e#*$'\t'}
    if [ "${rest:0:1}" = f ]; then
      stamp=${rest#*$'\t'*$'\t'} stamp=${stamp%$'\t'*}
      [ "${STAMP_OF[$p]:-}" != "$stamp" ] && todo+=("$p")
    fi
  done
  if [ ${#todo[@]} -gt 0 ]; then
    while read -r h p; do
      HASH_OF[$p]=$h
    done < <(printf '%s\0' "${todo[@]}" | xargs -0 md5sum --)
  fi
  for e in "${entries[@]}"; do
    p=${e%%$'\t'*} rest=${e#*$'\t'}
    kind=${rest%%$'\t'*} rest=${rest#*$'\t'}
    mode=${rest%%$'\t'*} rest=${rest#*$'\t'}
    stamp=${rest%%$'\t'*} link=${rest#*$'\t'}
    if [ "$kind" = f ]; then
      STAMP_OF[$p]=$stamp
      h=${HASH_OF[$p]:-?}
      if [ ${#MASK_TARGET[@]} -gt 0 ] && file_mask "$p"; then
        h=$(sed -E "${MASK_EXPR[$MASK_HIT]}" -- "$p" | md5sum)
        h="masked:${h%% *}"
        echo "${MASK_TARGET[$MASK_HIT]}" >>"$REC/masked"
      fi
      printf '%s\t%s%s\t%s\n' "$p" "$kind" "$mode" "$h"
    else
      printf '%s\t%s%s\t%s\n' "$p" "$kind" "$mode" "$link"
    fi
  done
}

# The masks of this case: MASK_TARGET[i], MASK_EXPR[i] (set by load_case).
# file_mask PATH and stream_mask stdout|stderr: true when a mask applies,
# its index in MASK_HIT.
file_mask() {
  local i
  for i in "${!MASK_TARGET[@]}"; do
    case "${MASK_TARGET[$i]}" in stdout | stderr) continue ;; esac
    # shellcheck disable=SC2053
    if [[ $1 == ${MASK_TARGET[$i]} || ${1##*/} == ${MASK_TARGET[$i]} ]]; then
      MASK_HIT=$i
      return 0
    fi
  done
  return 1
}

stream_mask() {
  local i
  for i in "${!MASK_TARGET[@]}"; do
    if [ "${MASK_TARGET[$i]}" = "$1" ]; then
      MASK_HIT=$i
      return 0
    fi
  done
  return 1
}

# checksum FILE STREAM: "md5 bytes" of a step's stdout or stderr (masked when asked).
checksum() {
  local h
  if stream_mask "$2"; then
    h=$(sed -E "${MASK_EXPR[$MASK_HIT]}" -- "$1" | md5sum)
    echo "$2" >>"$REC/masked"
    echo "masked:${h%% *}"
  else
    h=$(md5sum <"$1")
    echo "${h%% *} $(stat -c %s "$1")"
  fi
}

# changes PREV CUR: the entries created (+), changed (~) or removed (-).
changes() {
  local -A gone=()
  local line p
  while IFS= read -r line; do gone[${line%%$'\t'*}]=1; done < <(comm -23 "$1" "$2")
  while IFS= read -r line; do
    p=${line%%$'\t'*}
    if [ -n "${gone[$p]:-}" ]; then
      printf '~ %s\n' "$line"
      unset "gone[$p]"
    else
      printf '+ %s\n' "$line"
    fi
  done < <(comm -13 "$1" "$2")
  for p in "${!gone[@]}"; do printf -- '- %s\n' "$p"; done | sort
}

# synth_eigenval LIST OUT [ISPIN]: an EIGENVAL over the k-points of a list file
# the program wrote (EMCKPT, 3DbandKPT, FERMIKPT: from line 4 on, three
# coordinates and a weight), four parabolic bands E = e0 + c |k|^2 (k in
# fractional coordinates; eV): -3 - 5|k|^2, -1 - 10|k|^2, 1 + 15|k|^2,
# 3 + 5|k|^2, the spin-down ones 0.1 eV higher. For the runs no real VASP file
# fits (the effective masses of --em).
synth_eigenval() {
  local list="$1" out="$2" ispin="${3:-1}" n=0 x y z i b k2 e
  local -a ks=() base=(-3000000 -1000000 1000000 3000000) curve=(-5 -10 15 5)
  micro() { # a decimal word as an integer count of millionths
    local s="$1" sign=1 ip fp
    [[ $s == -* ]] && sign=-1 && s=${s#-}
    ip=${s%%.*} fp=${s#*.}
    [ "$fp" = "$s" ] && fp=0
    fp=${fp}000000 fp=${fp:0:6}
    echo $((sign * (10#$ip * 1000000 + 10#$fp)))
  }
  decimal() { # millionths as a decimal word
    local v=$1 sign=""
    ((v < 0)) && sign=- v=$((-v))
    printf '%s%d.%06d' "$sign" $((v / 1000000)) $((v % 1000000))
  }
  while read -r x y z _; do
    n=$((n + 1))
    ((n > 3)) && [[ $x =~ ^-?[0-9]+(\.[0-9]+)?$ ]] && ks+=("$x $y $z")
  done <"$list"
  {
    printf '    2    2    1    %d\n  0.2002393E+02  0.3840297E-09  0.3840297E-09  0.3840297E-09  0.5000000E-15\n' "$ispin"
    printf '  1.000000000000000E-004\n  CAR \n parabolic bands\n      8 %6d %6d\n' ${#ks[@]} 4
    for k in "${ks[@]}"; do
      read -r x y z <<<"$k"
      x=$(micro "$x") y=$(micro "$y") z=$(micro "$z")
      k2=$(((x * x + y * y + z * z) / 1000000))
      printf ' \n  %s  %s  %s  %s\n' "$(decimal "$x")" "$(decimal "$y")" "$(decimal "$z")" "$(decimal $((1000000 / ${#ks[@]})))"
      for b in 0 1 2 3; do
        e=$((base[b] + curve[b] * k2))
        if [ "$ispin" = 1 ]; then
          printf '%5d   %12s   1.000000\n' $((b + 1)) "$(decimal "$e")"
        else
          printf '%5d   %12s   %12s   1.000000   1.000000\n' $((b + 1)) "$(decimal "$e")" "$(decimal $((e + 100000)))"
        fi
      done
    done
  } >"$out"
}

# run_case BIN THREADS: the steps of the case in a fresh copy of its inputs;
# writes $REC/manifest.
run_case() {
  local bin="$1" threads="$2" i=0 line spec src dest step status kind
  rm -rf "$RUN"
  mkdir -p "$RUN/home" "$REC"
  HASH_OF=() STAMP_OF=()
  for spec in "${INPUTS[@]}"; do
    src=${spec%%>*}
    dest=${spec#*>}
    [ "$dest" = "$spec" ] && dest=${src##*/}
    src=${src//\$T/$TDATA}
    src=${src//\$D/$SDATA}
    mkdir -p "$(dirname "$RUN/$dest")"
    if [ -d "$src" ]; then
      mkdir -p "$RUN/$dest" && cp -R "$src/." "$RUN/$dest/"
    else
      cp "$src" "$RUN/$dest"
    fi || echo "input $spec cannot be copied" >>"$REC/manifest"
  done
  chmod -R u+w "$RUN"
  cd "$RUN" || return
  snapshot >"$REC/snap.prev"
  for step in "${STEPS[@]}"; do
    i=$((i + 1))
    local -a words=() envs=() cmd=()
    read -ra words <<<"$step"
    local k
    for k in "${!words[@]}"; do
      words[$k]=${words[$k]//\$C/$RUN}
      words[$k]=${words[$k]//\$T/$TDATA}
      words[$k]=${words[$k]//\$D/$SDATA}
    done
    while [ ${#words[@]} -gt 0 ] && [[ ${words[0]} =~ ^[A-Za-z_][A-Za-z_0-9]*= ]]; do
      envs+=("${words[0]}")
      words=("${words[@]:1}")
    done
    local sub=.
    if [[ ${words[0]:-} == @* ]]; then
      sub=${words[0]#@}
      words=("${words[@]:1}")
    fi
    kind=helper
    case "${words[0]:-}" in
      lv) kind=lv cmd=(bash -c 'exec -a lattivox "$@"' lattivox "$bin" "${words[@]:1}") ;;
      -*) kind=lv cmd=(bash -c 'exec -a lattivox "$@"' lattivox "$bin" "${words[@]}") ;;
      synth-eigenval) cmd=(bash -c "$(declare -f synth_eigenval); synth_eigenval \"\$@\"" synth "${words[@]:1}") ;;
      put)
        # the text as written in the list, blanks kept
        local text=${step#*"put ${words[1]:-} "}
        cmd=(bash -c 'printf "%b" "$2" >"$1"' put "${words[1]:-}" "${text//\$C/$RUN}") ;;
      cp | mv | rm | rmdir | mkdir | ln | chmod | touch | truncate | mkfifo | sed) cmd=("${words[@]}") ;;
      *) cmd=(false) ;;
    esac
    [ "$kind" = lv ] && echo >>"$REC/runs"
    cd "$RUN/$sub" 2>/dev/null || cmd=(false)
    env HOME="$RUN/home" LATTIVOX_THREADS="$threads" "${envs[@]}" \
      timeout -k 5 120 "${cmd[@]}" </dev/null >"$REC/$i.out" 2>"$REC/$i.err"
    status=$?
    cd "$RUN" 2>/dev/null || { mkdir -p "$RUN" && cd "$RUN"; } || return
    {
      echo "$i step $step"
      echo "$i status $status"
      echo "$i stdout $(checksum "$REC/$i.out" stdout)"
      echo "$i stderr $(checksum "$REC/$i.err" stderr)"
      snapshot >"$REC/snap.cur"
      changes "$REC/snap.prev" "$REC/snap.cur" | while IFS= read -r line; do echo "$i file $line"; done
    } >>"$REC/manifest"
    mv "$REC/snap.cur" "$REC/snap.prev"
  done
  cd / || return
  rm -f "$REC/snap.prev"
}

# describe OLD_MANIFEST NEW_MANIFEST: what differs, step by step, on one line
# (status, stdout, stderr, file:NAME for each file created, changed or removed
# differently).
describe() {
  local -A what=() words_of=() seen=()
  local n key rest d order=() out=""
  while read -r _ n key rest; do
    case "$key" in
      step) words_of[$n]=$rest; continue ;;
      file) d=${rest#? }; key="file:${d%%$'\t'*}" ;;
    esac
    [ -z "${what[$n]+x}" ] && order+=("$n")
    [ -n "${seen[$n $key]:-}" ] && continue
    seen[$n $key]=1
    what[$n]+=" $key"
  done < <(diff "$1" "$2" | sed -n 's/^\([<>]\) /\1 /p')
  for n in "${order[@]}"; do
    [ -z "${words_of[$n]:-}" ] && words_of[$n]=$(sed -n "s/^$n step //p" "$1" | head -1)
    out+="step $n (${words_of[$n]}):${what[$n]}; "
  done
  echo "${out%; }"
}

# load_case IDX: NAME, INPUTS, STEPS and the masks from $W/cases/IDX.
load_case() {
  local f="$W/cases/$1" tag rest
  INPUTS=() STEPS=() MASK_TARGET=() MASK_EXPR=()
  while IFS= read -r line; do
    tag=${line%% *}
    rest=${line#* }
    case "$tag" in
      name) NAME=$rest ;;
      input) INPUTS+=("$rest") ;;
      step) STEPS+=("$rest") ;;
      mask) MASK_TARGET+=("${rest%% *}") MASK_EXPR+=("${rest#* }") ;;
    esac
  done <"$f"
}

worker() {
  local idx="$1" t bin result t0
  t0=$(date +%s%N)
  load_case "$idx"
  RUN="$W/run/$idx"
  for t in $THREADS; do
    for bin in old new; do
      REC="$W/rec/$idx/$t/$bin"
      mkdir -p "$REC"
      if [ "$bin" = old ]; then run_case "$OLD" "$t"; else run_case "$NEW" "$t"; fi
      if [ -n "$KEEP" ]; then
        mkdir -p "$KEEP/$NAME/$t"
        rm -rf "${KEEP:?}/$NAME/$t/$bin" "$KEEP/$NAME/$t/$bin.rec"
        mv "$RUN" "$KEEP/$NAME/$t/$bin"
        cp -R "$REC" "$KEEP/$NAME/$t/$bin.rec"
      fi
    done
    rm -rf "$RUN"
    if ! cmp -s "$W/rec/$idx/$t/old/manifest" "$W/rec/$idx/$t/new/manifest"; then
      result=$(describe "$W/rec/$idx/$t/old/manifest" "$W/rec/$idx/$t/new/manifest")
      printf 'DIFF %s threads=%s: %s\n' "$NAME" "$t" "$result" >"$W/rec/$idx/$t/result"
    fi
    # runs counted once per binary
    wc -l <"$W/rec/$idx/$t/old/runs" >"$W/rec/$idx/$t/count" 2>/dev/null || echo 0 >"$W/rec/$idx/$t/count"
    sort -u "$W/rec/$idx/$t"/{old,new}/masked 2>/dev/null >"$W/rec/$idx/$t/masked"
    # keep only what the summary needs
    find "$W/rec/$idx/$t" -mindepth 2 -name '*.out' -delete -o -mindepth 2 -name '*.err' -delete
  done
  # The program promises the same output for any thread count: a note (not a
  # difference) where a binary breaks that.
  local first="" note
  for t in $THREADS; do
    if [ -z "$first" ]; then first=$t; continue; fi
    for bin in old new; do
      if ! cmp -s "$W/rec/$idx/$first/$bin/manifest" "$W/rec/$idx/$t/$bin/manifest"; then
        note=$(describe "$W/rec/$idx/$first/$bin/manifest" "$W/rec/$idx/$t/$bin/manifest")
        printf 'NOTE %s: %s gives other outputs with %s threads than with %s: %s\n' \
          "$NAME" "${bin^^}" "$t" "$first" "$note" >>"$W/rec/$idx/notes"
      fi
    done
  done
  echo "$(( ($(date +%s%N) - t0) / 1000000 )) $NAME" >"$W/rec/$idx/ms"
}

if [ "${1:-}" = "--worker" ]; then
  worker "$2"
  exit 0
fi

# --- the whole comparison ------------------------------------------------------------------

usage() {
  sed -n '/^# Usage:/,/^# SHARED_DATA/p' "$SELF" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -ge 2 ] || usage
OLD=$(readlink -f -- "$1") NEW=$(readlink -f -- "$2")
shift 2
THREADS="1 16" ONLY="" KEEP="" CASES="$ROOT/bench/compare_cases.txt" JOBS=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) THREADS=$2; shift 2 ;;
    --only) ONLY=$2; shift 2 ;;
    --keep) mkdir -p "$2" && KEEP=$(cd "$2" && pwd); shift 2 ;;
    --cases) CASES=$2; shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    *) usage ;;
  esac
done
for b in "$OLD" "$NEW"; do
  [ -x "$b" ] && [ -f "$b" ] || { echo "compare: $b is no executable file" >&2; exit 2; }
done
[ -r "$CASES" ] || { echo "compare: no case list $CASES" >&2; exit 2; }

# The shared data: beside the main repository (a worktree's common git folder
# tells where that is), else ../shared/data from this repository's root.
if [ -z "${SHARED_DATA:-}" ]; then
  common=$(git -C "$ROOT" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  SHARED_DATA="$ROOT/../shared/data"
  [ -d "$SHARED_DATA" ] || [ -z "$common" ] || SHARED_DATA="$(dirname "$(dirname "$common")")/shared/data"
fi
[ -d "$SHARED_DATA" ] || { echo "compare: no shared data at $SHARED_DATA (set SHARED_DATA)" >&2; exit 2; }
SDATA=$(cd "$SHARED_DATA" && pwd) TDATA="$ROOT/tests/data"

W=$(mktemp -d "${TMPDIR:-/tmp}/lvcmp.XXXXXX")
trap 'rm -rf "$W"' EXIT
mkdir -p "$W/cases" "$W/run" "$W/rec"

# Parse the case list into one file per case.
declare -A MACRO=() SEEN=()
MASKS=() OUT=()
n=0 lineno=0 bad=0 inputs="" name="" body=""
# trim VAR TEXT: TEXT without its leading and trailing blanks, into VAR.
trim() {
  local s="$2"
  s="${s#"${s%%[![:space:]]*}"}"
  printf -v "$1" '%s' "${s%"${s##*[![:space:]]}"}"
}

# expand STEPS-TEXT: appends the steps to OUT, macros replaced.
expand() {
  local text="$1" step name args body a k lines
  mapfile -t lines <<<"${text// ; /$'\n'}"
  for step in "${lines[@]}"; do
    trim step "$step"
    [ -z "$step" ] && continue
    if [[ $step == %* ]]; then
      read -r name args <<<"${step#%}"
      body=${MACRO[$name]:-}
      if [ -z "$body" ]; then
        echo "compare: line $lineno: no macro $name" >&2
        bad=1
        continue
      fi
      read -ra a <<<"$args"
      for k in "${!a[@]}"; do body=${body//\$$((k + 1))/${a[$k]}}; done
      expand "$body"
    else
      OUT+=("$step")
    fi
  done
}

# The masks first: each applies to the cases before it too.
while IFS= read -r raw || [ -n "$raw" ]; do
  trim line "$raw"
  [[ $line == "mask "* ]] || continue
  read -r _ re target expr <<<"$line"
  MASKS+=("$re"$'\t'"$target"$'\t'"$expr")
done <"$CASES"

while IFS= read -r raw || [ -n "$raw" ]; do
  lineno=$((lineno + 1))
  trim line "$raw"
  case "$line" in
    '' | '#'*) continue ;;
    'define '*)
      trim name "${line#define }"
      name=${name%%[ =]*}
      trim body "${line#*=}"
      MACRO[$name]=$body
      continue ;;
    'mask '*)
      continue ;;
  esac
  if [[ $line != *'|'*'|'* ]]; then
    echo "compare: line $lineno: not NAME | INPUTS | STEPS" >&2
    bad=1
    continue
  fi
  trim name "${line%%|*}"
  rest=${line#*|}
  trim inputs "${rest%%|*}"
  steps=${rest#*|}
  if [ -n "${SEEN[$name]:-}" ]; then
    echo "compare: line $lineno: case $name already at line ${SEEN[$name]}" >&2
    bad=1
    continue
  fi
  SEEN[$name]=$lineno
  [ -n "$ONLY" ] && ! [[ $name =~ $ONLY ]] && continue
  OUT=()
  expand "$steps"
  n=$((n + 1))
  {
    echo "name $name"
    read -ra words <<<"$inputs"
    for i in "${words[@]}"; do echo "input $i"; done
    for s in "${OUT[@]}"; do echo "step $s"; done
    for m in "${MASKS[@]}"; do
      IFS=$'\t' read -r re target expr <<<"$m"
      [[ $name =~ $re ]] && echo "mask $target $expr"
    done
  } >"$W/cases/$n"
done <"$CASES"
[ "$bad" = 0 ] || exit 2
[ "$n" -gt 0 ] || { echo "compare: no case matches" >&2; exit 2; }

export OLD NEW W THREADS KEEP SDATA TDATA
echo "compare: $n cases, threads $THREADS, $JOBS at once"
echo "  old $OLD"
echo "  new $NEW"
start=$(date +%s%N)
# The cases of most steps first, so that no long one starts last.
for ((i = 1; i <= n; i++)); do echo "$(grep -c '^step ' "$W/cases/$i") $i"; done | sort -rn | cut -d' ' -f2 |
  xargs -P "$JOBS" -I{} "$SELF" --worker {}
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))

# The report.
diffs=0 runs=0 notes=0
for ((i = 1; i <= n; i++)); do
  for t in $THREADS; do
    d="$W/rec/$i/$t"
    runs=$((runs + $(cat "$d/count" 2>/dev/null || echo 0)))
    if [ -f "$d/result" ]; then
      cat "$d/result"
      diffs=$((diffs + 1))
    fi
  done
  [ -f "$W/rec/$i/notes" ] && cat "$W/rec/$i/notes" && notes=$((notes + $(wc -l <"$W/rec/$i/notes")))
done
for m in "${MASKS[@]}"; do
  IFS=$'\t' read -r re target expr <<<"$m"
  used=$(cat "$W"/rec/*/*/masked 2>/dev/null | grep -cxF -- "$target" || true)
  printf 'mask %s %s %s: applied in %s case runs\n' "$re" "$target" "$expr" "$used"
done
printf 'cases %d, thread counts %d, command runs %d per binary (%d in all), differences %d, notes %d, %d.%03d s\n' \
  "$n" "$(wc -w <<<"$THREADS")" "$runs" $((2 * runs)) "$diffs" "$notes" $((elapsed / 1000)) $((elapsed % 1000))
echo "slowest cases (ms, all runs of the case):"
cat "$W"/rec/*/ms 2>/dev/null | sort -rn | head -5 | sed "s/^/  /"
[ -n "$KEEP" ] && echo "kept in $KEEP: diff -r $KEEP/<case>/<threads>/old $KEEP/<case>/<threads>/new"
[ "$diffs" -eq 0 ]

# Shared set-up of ./lattivox and ./test.sh: install missing Debian packages,
# configure and build once. Sourced with ROOT set to the repository root.
lv_install() {
  local need=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "lattivox: missing Debian packages: ${need[*]} (run as root to install them)" >&2
    return 1
  fi
  echo "lattivox: installing ${need[*]} ..." >&2
  DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}

LV_PACKAGES=(g++ make cmake libeigen3-dev libsymspg-dev libfftw3-dev)

# lv_up_to_date BUILD_DIR: built, and no source changed since.
lv_up_to_date() {
  local stamp="$1/.built"
  [ -f "$stamp" ] && [ -z "$(find "$ROOT/src" "$ROOT/include" "$ROOT/tests" "$ROOT/CMakeLists.txt" \
        -newer "$stamp" -print -quit 2>/dev/null)" ]
}

# lv_build BUILD_DIR [cmake options...]: configure once, rebuild when sources changed.
lv_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    # A failed configure leaves a cache but no build files: drop it so the
    # next run configures again instead of failing in the build step.
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null ||
      { rm -f "$dir/CMakeCache.txt"; return 1; }
  fi
  if ! lv_up_to_date "$dir"; then
    # Stamped with the time the build started, so a source saved during the
    # build still counts as changed on the next run.
    touch "$dir/.building"
    cmake --build "$dir" -j "$(nproc)" >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; return 1; }
    mv -f "$dir/.building" "$dir/.built"
  fi
}

#!/usr/bin/env bash
# Install, build with tests and run every test; on CI (CI=true, or with
# LATTIVOX_FUZZ_SMOKE=1) also a short run of every fuzzing harness.
set -u
ROOT="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)"
. "$ROOT/scripts/setup.sh"
lv_install "${LV_PACKAGES[@]}" libgtest-dev || exit 1
lv_build "$ROOT/build-test" -DLATTIVOX_TESTS=ON || exit 1
(cd "$ROOT/build-test" && ctest --output-on-failure -j "$(nproc)")
status=$?

if [ "${CI:-}" = true ] || [ "${LATTIVOX_FUZZ_SMOKE:-}" = 1 ]; then
  # A few seconds per harness: enough to catch a reader that crashes on the
  # first mutations of its seeds (fuzz/run.sh SECONDS runs them longer).
  # clang with its sanitizer runtimes and its own OpenMP runtime (libomp):
  # the harnesses are built with OpenMP like the program.
  lv_install clang libclang-rt-14-dev libomp-14-dev || exit 1
  jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
  LATTIVOX_FUZZ_PARALLEL=$jobs "$ROOT/fuzz/run.sh" "${LATTIVOX_FUZZ_SECONDS:-3}" || status=1
else
  echo "test.sh: fuzz smoke skipped (it runs with CI=true or LATTIVOX_FUZZ_SMOKE=1)"
fi
exit $status

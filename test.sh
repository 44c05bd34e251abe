#!/usr/bin/env bash
# Install, build with tests and run every test.
set -u
ROOT="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)"
. "$ROOT/scripts/setup.sh"
lv_install "${LV_PACKAGES[@]}" libgtest-dev || exit 1
lv_build "$ROOT/build-test" -DLATTIVOX_TESTS=ON || exit 1
cd "$ROOT/build-test" && ctest --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (the asan preset, into build-asan) and runs them once. Fails on a failed
# test or any sanitizer report (leaks included; the suppressions and their
# reasons are in scripts/lsan-suppressions.txt). CTest runs this as the test
# "sanitizers"; the user-level scenarios and the fuzzers are not run again.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset asan >/dev/null
cmake --build --preset asan -j2 --target unit_tests
ctest --preset asan -j2

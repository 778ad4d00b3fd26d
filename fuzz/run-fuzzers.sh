#!/usr/bin/env bash
# Builds the fuzzers with the fuzz preset (into build-fuzz) and runs each for
# a fixed number of inputs, starting from its corpus in fuzz/corpus. Fails
# when a fuzzer finds a crash, a failed check or any sanitizer report; the
# input that did it is kept in build-fuzz/artifacts. CTest runs this as the
# test "fuzzers"; it takes about a minute on two cores.
#
#   KELVOR_FUZZ_SCALE  multiplies the number of inputs (default 1)
#   KELVOR_FUZZ_SEED   the random seed (default 1, so a run can be repeated)
set -euo pipefail
cd "$(dirname "$0")/.."

scale=${KELVOR_FUZZ_SCALE:-1}
seed=${KELVOR_FUZZ_SEED:-1}
# Inputs per fuzzer, for roughly ten seconds each, and the longest input
# when it is not 4096 bytes (a reply line over the limit of 4096 bytes; an
# AVI recording, whose header alone takes some 5.6 kB).
fuzzers=(
  "profile_file 3000"
  "mp3_tag 5000"
  "mci 15000"
  "pinyin 20000"
  "date_text 100000"
  "camera_settings 20000"
  "smtp_settings 5000"
  "smtp_reply 30000 8192"
  "jpeg_frame 100000"
  "avi_repair 6000 8192"
)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=()
for entry in "${fuzzers[@]}"; do
  read -r name runs max_len <<<"$entry"
  runs=$((runs * scale))
  max_len=${max_len:-4096}
  mkdir -p "$work/$name"
  # New inputs go into the first folder (a scratch one); the corpus in the
  # repository is only read.
  if build-fuzz/fuzz/fuzz_"$name" -runs="$runs" -seed="$seed" -max_len="$max_len" -timeout=20 \
      -artifact_prefix="$artifacts/$name-" "$work/$name" "fuzz/corpus/$name" \
      >"$work/$name.log" 2>&1; then
    echo "fuzz_$name: $runs inputs, no finding ($(grep -Eo 'cov: [0-9]+' "$work/$name.log" | tail -1))"
  else
    echo "fuzz_$name: FAILED after at most $runs inputs:"
    grep -E 'ERROR|SUMMARY|runtime error|deadly|Test unit written' "$work/$name.log" | head -20
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzers with findings: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi

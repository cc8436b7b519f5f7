#!/usr/bin/env bash
# Builds every libFuzzer target with clang into build-asan/ (or $BUILD_DIR), the folder of
# the sanitizer build (scripts/test.sh --sanitizers): the targets and the tests share its
# objects, so after that build only the harnesses are left to link. Then runs each
# over its seed corpus for a while (30 seconds, or the first argument), several at once.
# A crash, a leak, a hang, an undefined-behaviour finding or a target without a corpus
# fails. Each target's seed corpus is the folder <target>_corpus/ beside the CMakeLists.txt
# that declares it (tests/README.md); new inputs a run finds stay in build-asan/runs/.
# Usage: fuzz.sh [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-asan}
seconds=${1:-30}
jobs=${JOBS:-$(nproc)}
export CC=clang CXX=clang++
source "$here/scripts/sanitizer-options.sh"

echo "fuzz: building the fuzz targets into $build (the first time this takes a few minutes)"
BUILD_DIR=$build bash "$here/scripts/build.sh" --target fuzzers -DBUILD_FUZZERS=ON \
    -DENABLE_SANITIZERS=ON -DBUILD_TESTING=ON

mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -executable -printf '%f\n' 2>/dev/null | sort)
if [ "${#targets[@]}" -eq 0 ]; then
    echo "fuzz: no fuzz target was built"
    exit 1
fi

runs=$build/runs
rm -rf "$runs"
mkdir -p "$runs"

# One target: its own working corpus first (libFuzzer writes new inputs there), the seed
# corpus from the repository after it (only read).
fuzz_one() {
    local name=$1 seeds work=$runs/$1
    mkdir -p "$work/corpus" "$work/tmp"
    mapfile -t seeds < <(find "$here/tests" -type d -name "${name}_corpus")
    if [ "${#seeds[@]}" -ne 1 ]; then
        echo "no seed corpus (${name}_corpus/ beside its CMakeLists.txt)" >"$work/log"
        echo 1 >"$work/status"
        return
    fi
    local status=0
    TMPDIR="$work/tmp" "$build/fuzz/$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "${seeds[0]}" \
        >"$work/log" 2>&1 || status=$?
    echo "$status" >"$work/status"
}

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at once"
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    fuzz_one "$name" &
done
wait

failed=0
for name in "${targets[@]}"; do
    status=$(cat "$runs/$name/status" 2>/dev/null || echo 1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$name/log" | tail -1)
    edges=$(grep -o 'cov: [0-9]*' "$runs/$name/log" | tail -1 | tr -dc 0-9)
    if [ "$status" = 0 ]; then
        echo "fuzz: $name passed (${execs:-?} runs, ${edges:-?} edges)"
    else
        failed=$((failed + 1))
        echo "fuzz: $name FAILED (exit $status); the end of its log ($runs/$name/log):"
        tail -40 "$runs/$name/log" | sed 's/^/    /'
        ls "$runs/$name" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | sed "s|^|    input: $runs/$name/|" || true
    fi
done
echo "fuzz: $(( ${#targets[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]

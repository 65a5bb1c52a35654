#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a
# few seconds from its seed corpus (new inputs go to a scratch folder), so the
# targets keep building and the readers keep their promises.
#   bash scripts/fuzz.sh [SECONDS]     (default 10 per target)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-10}"
build="${QLX_FUZZ_BUILD_DIR:-$root/build-fuzz}"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQLX_FUZZ=ON -DQLX_BUILD_TESTS=OFF \
    -DQLX_BUILD_BENCH=OFF "${launcher[@]}"
fi
cmake --build "$build" --target fuzz_measure_file fuzz_image_file fuzz_roi_set --parallel "$(nproc)"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for target in measure_file image_file roi_set; do
  mkdir -p "$scratch/$target"
  echo "fuzz_$target: $seconds s"
  # -rss_limit_mb: the image reader may hold a large (bounded) picture.
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=1 \
    "$scratch/$target" "$root/fuzz/corpus/$target" 2>"$scratch/$target.log" ||
    { tail -40 "$scratch/$target.log"; echo "fuzz_$target FAILED"; exit 1; }
  grep -E "^Done|stat::number_of_executed_units" "$scratch/$target.log" || true
done

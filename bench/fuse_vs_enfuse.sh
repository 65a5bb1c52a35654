#!/bin/bash
# Times `qlxbatch fuse` beside Debian's enfuse (contrast weight only, hard
# mask: the same per-pixel choice of the sharpest source) on one synthetic
# focus stack of 10 colour images of 2048 x 1536, whole process each, and
# reports CPU time, peak resident memory and PSNR against the sharp scene.
#   bench/fuse_vs_enfuse.sh [BUILD_DIR] [WORK_DIR]
# Targets: qlxbatch at most 1/20 of enfuse's CPU time, and a peak resident
# size at most 1.3 times the bytes of the decoded stack.
set -euo pipefail

build=$(realpath "${1:-build}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
count=10 width=2048 height=1536

for tool in /usr/bin/time enfuse "$build/qlxbatch" "$build/bench/bench_focus_stack_gen"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

echo "stack: $count x ${width} x ${height} colour, in $work"
"$build/bench/bench_focus_stack_gen" gen "$work" "$count" "$width" "$height"
slices=("$work"/slice_*.tif)

# Seconds of CPU (user + system) and peak resident kB from GNU time's report.
cpu() { awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$1"; }
rss() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }

/usr/bin/time -v -o "$work/qlx.time" "$build/qlxbatch" fuse --output "$work/qlx.tif" "${slices[@]}"
/usr/bin/time -v -o "$work/enfuse.time" enfuse --exposure-weight=0 --saturation-weight=0 --contrast-weight=1 \
    --hard-mask -o "$work/enfuse.tif" "${slices[@]}" >"$work/enfuse.log" 2>&1

qlx_cpu=$(cpu "$work/qlx.time") enf_cpu=$(cpu "$work/enfuse.time")
qlx_rss=$(rss "$work/qlx.time") enf_rss=$(rss "$work/enfuse.time")
stack_bytes=$((count * width * height * 3))
qlx_psnr=$("$build/bench/bench_focus_stack_gen" psnr "$work/scene.tif" "$work/qlx.tif")
enf_psnr=$("$build/bench/bench_focus_stack_gen" psnr "$work/scene.tif" "$work/enfuse.tif")
best_slice=0
for s in "${slices[@]}"; do
    p=$("$build/bench/bench_focus_stack_gen" psnr "$work/scene.tif" "$s")
    best_slice=$(awk -v a="$p" -v b="$best_slice" 'BEGIN { print (a > b) ? a : b }')
done

awk -v qc="$qlx_cpu" -v ec="$enf_cpu" -v qr="$qlx_rss" -v er="$enf_rss" -v sb="$stack_bytes" \
    -v qp="$qlx_psnr" -v ep="$enf_psnr" -v bs="$best_slice" 'BEGIN {
    ratio = ec > 0 ? qc / ec : 0
    qmem = qr * 1024 / sb
    printf "%-26s %12s %12s\n", "", "qlxbatch", "enfuse"
    printf "%-26s %12.2f %12.2f\n", "CPU time (s)", qc, ec
    printf "%-26s %12d %12d\n", "peak resident (kB)", qr, er
    printf "%-26s %12.3f %12.3f\n", "peak resident / stack", qmem, er * 1024 / sb
    printf "%-26s %12.2f %12.2f\n", "PSNR vs scene (dB)", qp, ep
    printf "best single slice PSNR (dB): %.2f\n", bs
    printf "decoded stack: %d bytes\n", sb
    inverse = ratio > 0 ? 1 / ratio : 0
    cpuMet = ratio <= 0.05 ? "met" : "MISSED"
    memMet = qmem <= 1.3 ? "met" : "MISSED"
    printf "CPU ratio qlxbatch/enfuse: %.4f (1/%.1f)  target <= 0.05: %s\n", ratio, inverse, cpuMet
    printf "peak resident / stack: %.3f  target <= 1.3: %s\n", qmem, memMet
}'

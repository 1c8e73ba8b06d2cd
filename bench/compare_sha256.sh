#!/usr/bin/env bash
# SHA-256 throughput side by side on the same 1 GiB file: our verification
# (bench/model_storage_bench, release build, 64 KiB and 1 MiB blocks) against
# `openssl dgst -sha256`, in alternating rounds after one warm-up read so both
# hash from the page cache. Prints each rate (median of the rounds) and the ratio.
#
# Usage: bench/compare_sha256.sh [ROUNDS]      (default: 3)
# Needs: cmake --preset release && cmake --build --preset release, openssl.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
ROUNDS=${1:-3}
GOAL=0.9
BENCH="${MODEL_BENCH:-$ROOT/build/release/bench/model_storage_bench}"
[ -x "$BENCH" ] || { echo "compare_sha256: $BENCH missing; run: cmake --preset release && cmake --build --preset release" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/data.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$file"
size=$(stat -c %s "$file")
cat "$file" > /dev/null

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ours64=(); ours1m=(); peer=()
for ((i = 0; i < ROUNDS; i++)); do
  json=$(MURMEX_BENCH_FILE="$file" "$BENCH" --benchmark_filter='BM_Sha256File' --benchmark_format=json 2>/dev/null)
  ours64+=("$(echo "$json" | python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"]; print([x for x in b if x["name"].endswith("/65536/real_time")][0]["bytes_per_second"])')")
  ours1m+=("$(echo "$json" | python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"]; print([x for x in b if x["name"].endswith("/1048576/real_time")][0]["bytes_per_second"])')")
  start=$(date +%s.%N)
  openssl dgst -sha256 "$file" > /dev/null
  end=$(date +%s.%N)
  peer+=("$(python3 -c "print($size / ($end - $start))")")
done
o64=$(printf '%s\n' "${ours64[@]}" | median)
o1m=$(printf '%s\n' "${ours1m[@]}" | median)
p=$(printf '%s\n' "${peer[@]}" | median)
python3 - "$o64" "$o1m" "$p" "$GOAL" <<'PY'
import sys
o64, o1m, p, goal = map(float, sys.argv[1:])
print(f"ours, 64 KiB blocks: {o64 / 1e6:8.0f} MB/s  ({o64 / p:.2f}x openssl)")
print(f"ours, 1 MiB blocks:  {o1m / 1e6:8.0f} MB/s  ({o1m / p:.2f}x openssl)")
print(f"openssl dgst:        {p / 1e6:8.0f} MB/s")
print(f"goal: at least {goal}x -> {'met' if o64 / p >= goal else 'NOT met'}")
PY

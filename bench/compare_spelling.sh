#!/usr/bin/env bash
# The spelling pass side by side: our checker's spelling rule (bench/text_bench,
# release build, a fresh rule set per run so every word is looked up) against
# `hunspell -l` on the same 1,000-word text with the same en-US dictionary.
# hunspell runs as a process, so its time includes loading the dictionary; the
# marginal time per 1,000 words is taken from a 20-fold text as well.
#
# Usage: bench/compare_spelling.sh [ROUNDS]      (default 5)
# Needs: cmake --preset release && cmake --build --preset release --target text_bench, hunspell.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-5}
BENCH="${TEXT_BENCH:-$PWD/build/release/bench/text_bench}"
[ -x "$BENCH" ] || { echo "compare_spelling: $BENCH missing; build the release preset" >&2; exit 1; }
command -v hunspell >/dev/null || { echo "compare_spelling: hunspell missing (scripts/setup)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BENCH" --write-text "$work/text.txt"
for _ in $(seq 20); do cat "$work/text.txt"; echo; done >"$work/text20.txt"

# Median wall milliseconds of ROUNDS runs of a command.
median_ms() {
  local times=()
  for _ in $(seq "$ROUNDS"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((ROUNDS + 1) / 2))p"
}

ours=$("$BENCH" --benchmark_filter=SpellingPass --benchmark_repetitions="$ROUNDS" --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null | awk -F, '/_median"/ {printf "%.1f ms wall, %.1f ms CPU", $3, $4}')
peer1=$(median_ms hunspell -d en_US -l "$work/text.txt")
peer20=$(median_ms hunspell -d en_US -l "$work/text20.txt")
peer_marginal=$(awk -v a="$peer1" -v b="$peer20" 'BEGIN {printf "%.1f", (b - a) / 19}')
echo "spelling, 1,000 words: ours ${ours} (median) | hunspell -l ${peer1} ms per run, ${peer_marginal} ms per further 1,000 words"

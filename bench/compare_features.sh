#!/usr/bin/env bash
# Feature extraction side by side: our fbank 80 (SenseVoice) and log-mel 64
# (GigaAM) (bench/features_bench, release build, one thread) against the float64
# numpy reference of the same formulas (tools/fixtures/mel_reference.py), on the
# same spoken audio, in alternating rounds. Prints seconds of audio per second
# of compute for each instruction-set path this processor has (median of the
# rounds) and the ratio to numpy; the widest path is what the program runs.
#
# Usage: bench/compare_features.sh [ROUNDS] [SECONDS_PER_RUN]      (defaults: 3, 3)
# FEATURES_BENCH names another features_bench binary than the release build's;
# FEATURES_BENCH_BEFORE names an earlier build to time in the same rounds
# (reported as path "before"). For steady figures pin it all to one core:
#   taskset -c 12 bench/compare_features.sh
# Needs: cmake --preset release && cmake --build --preset release, espeak-ng,
# sox and Debian's python3-numpy.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
ROUNDS=${1:-3}
SECONDS_PER_RUN=${2:-3}
GOAL_REALTIME=2000
GOAL_RATIO=20

BENCH="${FEATURES_BENCH:-$ROOT/build/release/bench/features_bench}"
REFERENCE="$ROOT/tools/fixtures/mel_reference.py"
[ -x "$BENCH" ] || { echo "compare_features: $BENCH missing; run: cmake --preset release && cmake --build --preset release" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# About 20 s of speech with pauses, as a 16-bit mono 16 kHz WAV file.
sentences=(
  "Take two tablets daily with food and plenty of water."
  "The patient reports mild chest pain on exertion, relieved by rest."
  "Blood pressure one hundred and thirty over eighty five, pulse seventy two and regular."
  "Continue the current dose and review in two weeks with fasting bloods."
  "No known drug allergies. Non smoker. Drinks alcohol occasionally."
)
parts=()
i=0
for s in "${sentences[@]}"; do
  espeak-ng -w "$work/s$i.wav" "$s"
  sox "$work/s$i.wav" -r 16000 -c 1 -b 16 -e signed-integer "$work/p$i.wav" pad 0 0.5
  parts+=("$work/p$i.wav")
  i=$((i + 1))
done
audio="$work/speech.wav"
sox "${parts[@]}" "$audio"
echo "audio: $(soxi -D "$audio") s of speech and pauses"

declare -A ours peer
paths=()
names=(fbank80 logmel64)
for name in "${names[@]}"; do peer[$name]=""; done
# Lines "<kind> <path> <x_realtime>" from features_bench's JSON; a build
# without paths (one benchmark per kind) counts as path $1.
rates() {
  /usr/bin/python3 -c '
import json, sys
kinds = {"BM_Fbank80": "fbank80", "BM_LogMel64": "logmel64"}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("error_occurred"):
        sys.exit(b.get("error_message", "benchmark failed"))
    kind, _, path = b["name"].partition("/")
    print(kinds[kind], path or sys.argv[1], b["x_realtime"])' "$1"
}
time_bench() {
  MURMEX_FEATURES_BENCH_AUDIO="$audio" "$2" --benchmark_min_time="$SECONDS_PER_RUN" --benchmark_format=json 2>/dev/null | rates "$1"
}
last() { local v=($1); echo "${v[-1]}"; }
for ((r = 1; r <= ROUNDS; r++)); do
  results=$(time_bench widest "$BENCH")
  [ -z "${FEATURES_BENCH_BEFORE:-}" ] || results+=$'\n'$(time_bench before "$FEATURES_BENCH_BEFORE")
  while read -r name path rate; do
    [[ " ${paths[*]} " == *" $path "* ]] || paths+=("$path")
    ours[$name/$path]+="$rate "
  done <<< "$results"
  while read -r name rate; do peer[$name]+="$rate "; done < <(/usr/bin/python3 "$REFERENCE" time "$audio" "$SECONDS_PER_RUN")
  line="round $r:"
  for name in "${names[@]}"; do
    for path in "${paths[@]}"; do line+=$(printf ' %s %s %.0fx,' "$name" "$path" "$(last "${ours[$name/$path]}")"); done
    line+=$(printf ' numpy %s %.0fx;' "$name" "$(last "${peer[$name]}")")
  done
  echo "$line"
done

median() { printf '%s\n' $@ | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for name in "${names[@]}"; do
  p=$(median ${peer[$name]})
  for path in "${paths[@]}"; do
    o=$(median ${ours[$name/$path]})
    awk -v n="$name" -v path="$path" -v o="$o" -v p="$p" -v gr="$GOAL_REALTIME" -v gx="$GOAL_RATIO" 'BEGIN {
      printf "%-9s %-8s murmex %8.0fx real time (goal %dx: %s), numpy float64 %6.0fx, ratio %.1fx (goal %dx: %s)\n",
        n, path, o, gr, (o >= gr) ? "met" : "NOT met", p, o / p, gx, (o / p >= gx) ? "met" : "NOT met"
    }'
  done
done

#!/usr/bin/env bash
# Voice-activity throughput side by side: our Silero runner (bench/vad_bench,
# release build) against the same model run frame by frame through
# onnxruntime-node, both on one thread and on the same spoken audio, in
# alternating rounds. Prints each frame rate (median of the rounds) and the ratio,
# then our catch-up on the whole clip queued at once, frame by frame against
# looked ahead in batches (the model's parts from scripts/setup_models).
#
# Usage: bench/compare_vad.sh [ROUNDS] [SECONDS_PER_RUN]      (defaults: 3, 3)
# VAD_BENCH names another vad_bench binary than the release build's.
# Needs: cmake --preset release && cmake --build --preset release, the model
# (scripts/setup_models), espeak-ng, sox and node.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
ROUNDS=${1:-3}
SECONDS_PER_RUN=${2:-3}
GOAL=1.3

BENCH="${VAD_BENCH:-$ROOT/build/release/bench/vad_bench}"
PEER_DIR="$ROOT/bench/vad_node_peer"
MODEL="$ROOT/resources/models/silero_vad_v4.onnx"

[ -x "$BENCH" ] || { echo "compare_vad: $BENCH missing; run: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
[ -f "$MODEL" ] || { echo "compare_vad: $MODEL missing; run scripts/setup_models" >&2; exit 1; }
if [ ! -d "$PEER_DIR/node_modules/onnxruntime-node" ]; then
  # The CPU binaries ship inside the package; its install script only fetches extras.
  (cd "$PEER_DIR" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# About 20 s of speech with pauses: sentences separated by half a second of silence.
sentences=(
  "The quick brown fox jumps over the lazy dog."
  "Please call Stella and ask her to bring these things with her from the store."
  "She sells sea shells by the sea shore, and the shells she sells are surely sea shells."
  "Six spoons of fresh snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob."
  "We also need a small plastic snake and a big toy frog for the kids."
)
audio="$work/speech.f32"
: > "$audio"
i=0
for s in "${sentences[@]}"; do
  espeak-ng -w "$work/s$i.wav" "$s"
  sox "$work/s$i.wav" -r 16000 -c 1 -b 32 -e floating-point -t raw "$work/s$i.f32" pad 0 0.5
  cat "$work/s$i.f32" >> "$audio"
  i=$((i + 1))
done
frames=$(( $(stat -c %s "$audio") / 4 / 480 ))
echo "audio: $frames frames of 30 ms ($(awk -v f="$frames" 'BEGIN { printf "%.1f", f * 0.03 }') s of speech and pauses)"

ours=()
peer=()
for ((r = 1; r <= ROUNDS; r++)); do
  json=$(MURMEX_SOURCE_DIR="$ROOT" MURMEX_VAD_BENCH_AUDIO="$audio" "$BENCH" \
    --benchmark_filter='^BM_SileroModelCompute$' --benchmark_min_time="$SECONDS_PER_RUN" \
    --benchmark_format=json 2>/dev/null)
  ours+=("$(node -e 'const r = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const b = r.benchmarks.find((x) => x.name === "BM_SileroModelCompute");
    if (!b || b.error_occurred) { console.error(b ? b.error_message : "no result"); process.exit(1); }
    console.log(b.items_per_second);' <<< "$json")")
  peer_json=$(cd "$PEER_DIR" && node vad_peer.js "$MODEL" "$audio" "$SECONDS_PER_RUN")
  peer+=("$(node -e 'console.log(JSON.parse(process.argv[1]).frames_per_second)' "$peer_json")")
  printf 'round %d: murmex %.0f frames/s, node peer %.0f frames/s\n' "$r" "${ours[-1]}" "${peer[-1]}"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
o=$(median "${ours[@]}")
p=$(median "${peer[@]}")
awk -v o="$o" -v p="$p" -v goal="$GOAL" 'BEGIN {
  printf "murmex SileroModel (1 thread):       %8.0f frames/s  (%.0fx real time)\n", o, o * 0.03
  printf "onnxruntime-node peer (1 thread):    %8.0f frames/s  (%.0fx real time)\n", p, p * 0.03
  printf "ratio: %.2fx (goal: at least %.1fx) %s\n", o / p, goal, (o / p >= goal) ? "met" : "NOT met"
}'

backlog=$(MURMEX_SOURCE_DIR="$ROOT" MURMEX_VAD_BENCH_AUDIO="$audio" "$BENCH" \
  --benchmark_filter='^BM_SileroBacklog/look_ahead:[01]/step:64$' --benchmark_min_time="$SECONDS_PER_RUN" \
  --benchmark_format=json 2>/dev/null)
node -e 'const r = JSON.parse(require("fs").readFileSync(0, "utf8"));
  const rate = (n) => { const b = r.benchmarks.find((x) => x.name.startsWith(n));
    if (!b || b.error_occurred) { console.error(b ? b.error_message : "no result"); process.exit(1); }
    return b.items_per_second; };
  const one = rate("BM_SileroBacklog/look_ahead:0"), ahead = rate("BM_SileroBacklog/look_ahead:1");
  console.log(`backlog catch-up, frame by frame:    ${one.toFixed(0).padStart(8)} frames/s`);
  console.log(`backlog catch-up, looked ahead:      ${ahead.toFixed(0).padStart(8)} frames/s  (${(ahead / one).toFixed(2)}x)`);' <<< "$backlog"

#!/usr/bin/env bash
# Makes the program's own feedback sounds with sox: the marimba and pop
# start/stop pairs and the expansion ding, as short 16-bit mono WAV files in
# resources/. The output is deterministic, so running it again changes nothing.
#
#   tools/make_feedback_sounds.sh [output folder]   (default: resources/)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/../resources}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rate=44100
# Intermediate files in 32-bit float; the final files in 16-bit without dither
# (-D), so no random noise enters and the bytes repeat from run to run.
tmp=(-r "$rate" -c 1 -b 32 -e floating-point)

calc() { awk "BEGIN { print $1 }"; }

# A struck bar: the fundamental rings, the overtone near four times its
# frequency dies away quickly, as on a marimba.
marimba_note() { # file frequency length
  local f="$1" hz="$2" len="$3"
  sox -n "${tmp[@]}" "$work/fund.wav" synth "$len" sine "$hz" fade l 0.003 "$len" "$(calc "$len - 0.003")"
  sox -n "${tmp[@]}" "$work/over.wav" synth "$len" sine "$(calc "$hz * 3.93")" fade l 0.002 0.12 0.118 vol 0.35
  sox -m "$work/fund.wav" "$work/over.wav" "$f"
}

# A bubble-like pop: a fast pitch sweep with a very short decay.
pop() { # file from-hz to-hz length
  sox -n "${tmp[@]}" "$1" synth "$4" sine "$2-$3" fade q 0.002 "$4" "$(calc "$4 - 0.004")"
}

# Two sounds, the second starting `delay` seconds after the first.
pair() { # out first second delay
  sox "$3" "$work/late.wav" pad "$4"
  sox -m "$2" "$work/late.wav" "$1"
}

finish() { # in out
  sox -D "$1" -r "$rate" -c 1 -b 16 -e signed-integer --comment "" "$2" gain -n -4
}

marimba_note "$work/c5.wav" 523.25 0.40
marimba_note "$work/g5.wav" 783.99 0.40
pair "$work/marimba_start.wav" "$work/c5.wav" "$work/g5.wav" 0.09
pair "$work/marimba_stop.wav" "$work/g5.wav" "$work/c5.wav" 0.09
finish "$work/marimba_start.wav" "$out/marimba_start.wav"
finish "$work/marimba_stop.wav" "$out/marimba_stop.wav"

pop "$work/pop_up1.wav" 350 900 0.07
pop "$work/pop_up2.wav" 500 1300 0.07
pair "$work/pop_start.wav" "$work/pop_up1.wav" "$work/pop_up2.wav" 0.08
pop "$work/pop_down1.wav" 1300 500 0.07
pop "$work/pop_down2.wav" 900 350 0.07
pair "$work/pop_stop.wav" "$work/pop_down1.wav" "$work/pop_down2.wav" 0.08
finish "$work/pop_start.wav" "$out/pop_start.wav"
finish "$work/pop_stop.wav" "$out/pop_stop.wav"

# A small bell: E6 with its inharmonic partials, quieter than the others.
sox -n "${tmp[@]}" "$work/bell1.wav" synth 0.35 sine 1318.5 fade l 0.002 0.35 0.348
sox -n "${tmp[@]}" "$work/bell2.wav" synth 0.35 sine 3639 fade l 0.002 0.15 0.148 vol 0.3
sox -n "${tmp[@]}" "$work/bell3.wav" synth 0.35 sine 5300 fade l 0.002 0.08 0.078 vol 0.15
sox -m "$work/bell1.wav" "$work/bell2.wav" "$work/bell3.wav" "$work/expand.wav"
sox -D "$work/expand.wav" -r "$rate" -c 1 -b 16 -e signed-integer --comment "" "$out/expand.wav" gain -n -8

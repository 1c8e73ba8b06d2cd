#!/bin/sh
# Runs a Windows test program (under wine) beside a private PulseAudio server
# that offers one null sink and its monitor. Wine's sound driver lists no
# device on a machine without a sound card; through this server it lists
# these, so the tests of real streams run instead of skipping, and the
# program is told to fail if none is listed after all.
# Usage: with_sound_server.sh <command> [arguments...]
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/murmex-sound.XXXXXX") || exit 1
mkdir -p "$dir/run" "$dir/config"
# The server's own files stay in its folder; wine keeps its prefix.
HOME="$dir" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" \
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit --use-pid-file=no --system=no \
  --log-target=stderr \
  "--load=module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
  "--load=module-null-sink sink_name=murmex_speakers sink_properties=device.description=Murmex-Speakers rate=48000 channels=2" \
  2>"$dir/pulseaudio.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
export PULSE_SERVER="unix:$dir/native"
# Up to a minute for the server to take clients on a loaded machine.
tries=0
until pactl info >/dev/null 2>&1; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "the sound server did not come up:" >&2
    cat "$dir/pulseaudio.log" >&2
    exit 1
  fi
  sleep 0.1
done
MURMEX_SOUND_DEVICES=required "$@"

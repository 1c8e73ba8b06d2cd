#!/usr/bin/env bash
# Hand-over cost of a second launch: with `murmex` running on a private Xvfb
# server (started once, its main page loaded), `murmex --toggle-transcription`
# from process start to exit, which is the time it takes to hand its command
# line to the running program, against `/bin/true` (the floor of starting any
# process here), in alternating rounds after one warm-up run. Prints the median
# and the spread of each and checks the goal.
#
# Usage: bench/compare_second_launch.sh [ROUNDS]      (default: 50)
# Needs: cmake --preset release && cmake --build --preset release --target murmex.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-50}
GOAL_MS=30
PROGRAM="${MURMEX_PROGRAM:-$PWD/build/release/app/murmex}"
[ -x "$PROGRAM" ] || { echo "compare_second_launch: $PROGRAM missing; run: cmake --preset release && cmake --build --preset release --target murmex" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "compare_second_launch: Xvfb is not installed" >&2; exit 1; }

MURMEX_BENCH_DIR="$PWD/bench" /usr/bin/python3 - "$PROGRAM" "$ROUNDS" "$GOAL_MS" <<'PY'
import os, select, shutil, signal, statistics, subprocess, sys, tempfile, time
program, rounds, goal = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])

sys.path.insert(0, os.environ["MURMEX_BENCH_DIR"])
from private_xvfb import start_xvfb, stop_group
xvfb, display = start_xvfb("compare_second_launch")

scratch = tempfile.mkdtemp(prefix="murmex-second-launch-bench-")
runtime = os.path.join(scratch, "run")
os.makedirs(runtime, mode=0o700)
env = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
           GSETTINGS_BACKEND="memory", HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=runtime,
           MURMEX_LOG="murmex_app_lib::platform=debug")
env.pop("WAYLAND_DISPLAY", None)
for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
    env.pop(name, None)

def stop(proc):
    stop_group(proc)

def once(argv):
    start = time.perf_counter_ns()
    code = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60).returncode
    elapsed = (time.perf_counter_ns() - start) / 1e6
    if code != 0:
        sys.exit(f"compare_second_launch: {' '.join(argv)} exited with {code}")
    return elapsed

running = None
try:
    # The running instance: its main page loaded, so its start-up is over.
    running = subprocess.Popen([program, "--no-tray"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    marker, buffered, began = b'window "main" finished loading', b"", time.perf_counter()
    while marker not in buffered:
        left = 90 - (time.perf_counter() - began)
        if left <= 0 or not select.select([running.stdout], [], [], left)[0]:
            sys.exit("compare_second_launch: the first instance did not load its main page in 90 s")
        chunk = os.read(running.stdout.fileno(), 65536)
        if not chunk:
            sys.exit("compare_second_launch: the first instance ended before its main page loaded")
        buffered += chunk
    # Its log goes on; nobody reads it from here.
    drain = subprocess.Popen(["cat"], stdin=running.stdout, stdout=subprocess.DEVNULL)

    commands = {"murmex --toggle-transcription": [program, "--toggle-transcription"], "/bin/true": ["/bin/true"]}
    for argv in commands.values():
        once(argv)  # warm-up: page cache
    times = {name: [] for name in commands}
    for _ in range(rounds):
        for name, argv in commands.items():
            times[name].append(once(argv))
    if running.poll() is not None:
        sys.exit(f"compare_second_launch: the running instance ended (code {running.returncode})")
finally:
    if running:
        stop(running)
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(scratch, ignore_errors=True)

for name, values in times.items():
    q = statistics.quantiles(values, n=10)
    print(f"{name:30} median {statistics.median(values):6.2f} ms   p10 {q[0]:6.2f}   p90 {q[-1]:6.2f}")
ours = statistics.median(times["murmex --toggle-transcription"])
print(f"above the floor: {ours - statistics.median(times['/bin/true']):.2f} ms; goal: median under {goal:g} ms -> "
      f"{'met' if ours < goal else 'NOT met'}")
PY

#!/usr/bin/env bash
# Start-up cost of the headless command line: `murmex --list-models --json`
# from process start to exit, against `/bin/true` (the floor of starting any
# process here) and an empty C++ program linked with the same shared libraries
# (the floor of loading them), in alternating rounds in one fresh data folder
# after one warm-up run. Prints the median and the spread of each and checks the goal.
#
# Usage: bench/compare_startup.sh [ROUNDS]      (default: 50)
# Needs: cmake --preset release && cmake --build --preset release --target murmex.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-50}
GOAL_MS=20
PROGRAM="${MURMEX_PROGRAM:-$PWD/build/release/app/murmex}"
[ -x "$PROGRAM" ] || { echo "compare_startup: $PROGRAM missing; run: cmake --preset release && cmake --build --preset release --target murmex" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each library by the exact name the program needs (-l:NAME), so that names with
# a version inside them (libwebkit2gtk-4.1.so.0, libglib-2.0.so.0) count too.
libs=$(readelf -d "$PROGRAM" | sed -n 's/.*Shared library: \[\(.*\)\]/-l:\1/p' |
  grep -v -e '^-l:libc\.so' -e '^-l:libgcc_s\.so' -e '^-l:libm\.so' -e '^-l:ld-linux' | tr '\n' ' ')
runpath=$(readelf -d "$PROGRAM" | sed -n 's/.*Library runpath: \[\(.*\)\]/\1/p')
echo 'int main() { return 0; }' > "$work/empty.cpp"
# shellcheck disable=SC2086
g++ -O2 "$work/empty.cpp" -o "$work/empty" ${runpath:+-L"$runpath" -Wl,-rpath,"$runpath"} -Wl,--no-as-needed $libs
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" HOME="$work" HF_HOME="$work/hf"

/usr/bin/python3 - "$PROGRAM" "$ROUNDS" "$GOAL_MS" "$work/empty" "$libs" <<'PY'
import os, statistics, subprocess, sys, time
program, rounds, goal, empty, libs = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
commands = {"murmex --list-models --json": [program, "--list-models", "--json"], "/bin/true": ["/bin/true"],
            "empty C++ program": [empty]}
print(f"empty C++ program linked with: {libs.strip()}")
def once(argv):
    start = time.perf_counter_ns()
    code = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    elapsed = (time.perf_counter_ns() - start) / 1e6
    if code != 0:
        sys.exit(f"compare_startup: {argv[0]} exited with {code}")
    return elapsed
for argv in commands.values():
    once(argv)  # warm-up: page cache, and the first run writes the settings
times = {name: [] for name in commands}
for _ in range(rounds):
    for name, argv in commands.items():
        times[name].append(once(argv))
for name, values in times.items():
    q = statistics.quantiles(values, n=10)
    print(f"{name:28} median {statistics.median(values):6.2f} ms   p10 {q[0]:6.2f}   p90 {q[-1]:6.2f}")
ours = statistics.median(times["murmex --list-models --json"])
floor = statistics.median(times["/bin/true"])
print(f"above the floor: {ours - floor:.2f} ms; goal: median under {goal:g} ms -> {'met' if ours < goal else 'NOT met'}")
PY

#!/usr/bin/env bash
# The desktop back end against the least GTK/WebKitGTK program, on one private
# Xvfb server: time from process start to the page loaded, resident memory
# once idle (the program and its web processes together), and round trips per
# second of a trivial call through __MURMEX_IPC__ against a bare
# script-message echo in the same web view. Then `murmex` itself, from start to
# its main page loaded, each run with a fresh home folder. Prints medians and
# ratios and checks the goals (load within 1.5x, round trips within 2x).
#
# Usage: bench/compare_webview.sh [ROUNDS] [ROUND_TRIPS]     (defaults: 10, 2000)
# Needs: cmake --preset release && cmake --build --preset release --target murmex minimal_webview backend_webview
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-10}
TRIPS=${2:-2000}
BUILD="${MURMEX_BUILD:-$PWD/build/release}"
for program in bench/minimal_webview bench/backend_webview app/murmex; do
  [ -x "$BUILD/$program" ] || { echo "compare_webview: $BUILD/$program missing; run: cmake --preset release && cmake --build --preset release --target murmex minimal_webview backend_webview" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "compare_webview: Xvfb is not installed" >&2; exit 1; }

MURMEX_BENCH_DIR="$PWD/bench" /usr/bin/python3 - "$BUILD" "$ROUNDS" "$TRIPS" <<'PY'
import os, select, signal, statistics, subprocess, sys, tempfile, time, shutil
build, rounds, trips = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
minimal, backend, murmex = (os.path.join(build, p) for p in ("bench/minimal_webview", "bench/backend_webview", "app/murmex"))
SETTLE = 3.0  # seconds after the page loaded before memory counts as idle

sys.path.insert(0, os.environ["MURMEX_BENCH_DIR"])
from private_xvfb import start_xvfb, stop_group
xvfb, display = start_xvfb("compare_webview")
scratch = tempfile.mkdtemp(prefix="murmex-webview-bench-")
base_env = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                GSETTINGS_BACKEND="memory")
base_env.pop("WAYLAND_DISPLAY", None)

def tree(pid):
    """The process and everything it started, by parent links."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(c for c, parent in parents.items() if parent == p)
    return found

def memory(pid):
    """Resident and proportional set sizes in MiB, summed over the tree."""
    rss = pss = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"): rss += int(line.split()[1])
                    elif line.startswith("Pss:"): pss += int(line.split()[1])
        except OSError:
            pass
    return rss / 1024, pss / 1024

def stop(proc):
    stop_group(proc)

def start(argv, env, marker, limit=60.0):
    """Starts argv, waits for a line holding marker; the process and the seconds it took."""
    began = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    buffered = b""
    while True:
        left = limit - (time.perf_counter() - began)
        if left <= 0 or not select.select([proc.stdout], [], [], left)[0]:
            stop(proc)
            sys.exit(f"compare_webview: {argv[0]} did not say {marker!r} in {limit:g} s")
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            sys.exit(f"compare_webview: {argv[0]} ended before {marker!r}")
        buffered += chunk
        if marker.encode() in buffered:
            return proc, time.perf_counter() - began

def murmex_env(n):
    home = os.path.join(scratch, f"home{n}")
    runtime = os.path.join(scratch, f"run{n}")
    os.makedirs(runtime, mode=0o700)
    env = dict(base_env, HOME=home, XDG_RUNTIME_DIR=runtime, MURMEX_LOG="murmex_app_lib::platform=debug")
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        env.pop(name, None)
    return env

programs = {
    "minimal web view": lambda n: ([minimal], base_env, "LOADED"),
    "back end": lambda n: ([backend], base_env, "LOADED"),
    "murmex (main page)": lambda n: ([murmex, "--no-tray"], murmex_env(n), 'window "main" finished loading'),
}
loads = {name: [] for name in programs}
rss = {name: [] for name in programs}
pss = {name: [] for name in programs}
try:
    for name, make in programs.items():  # warm-up: page cache, font cache
        proc, _ = start(*make(-1 - len(loads[name])))
        stop(proc)
    for n in range(rounds):
        for name, make in programs.items():
            proc, seconds = start(*make(n))
            loads[name].append(seconds * 1000)
            time.sleep(SETTLE)
            r, p = memory(proc.pid)
            rss[name].append(r)
            pss[name].append(p)
            stop(proc)

    rates = {}
    for argv in ([minimal, "--roundtrips", str(trips)], [backend, "--roundtrips", str(trips)]):
        out = subprocess.run(argv, env=base_env, capture_output=True, text=True, timeout=300).stdout
        for line in out.splitlines():
            if line.startswith("ROUNDTRIPS "):
                kind, rate = line.split()[1:3]
                label = {"ipc": "__MURMEX_IPC__ (back end)", "echo": "bare echo (" + ("minimal" if argv[0] == minimal else "back end's web view") + ")"}[kind]
                rates[label] = float(rate)
finally:
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(scratch, ignore_errors=True)

med = statistics.median
print(f"{rounds} rounds, alternating; memory {SETTLE:g} s after the page loaded, over the process and its web processes")
print(f"{'':22} {'load ms':>9} {'p10':>7} {'p90':>7} {'RSS MiB':>9} {'PSS MiB':>9}")
for name in programs:
    q = statistics.quantiles(loads[name], n=10) if len(loads[name]) > 1 else [loads[name][0]] * 9
    print(f"{name:22} {med(loads[name]):9.1f} {q[0]:7.1f} {q[-1]:7.1f} {med(rss[name]):9.1f} {med(pss[name]):9.1f}")
load_ratio = med(loads["back end"]) / med(loads["minimal web view"])
print(f"load time back end / minimal: {load_ratio:.2f} (goal within 1.5) -> {'met' if load_ratio <= 1.5 else 'NOT met'}")
print(f"load time murmex / minimal: {med(loads['murmex (main page)']) / med(loads['minimal web view']):.2f}")
print(f"idle RSS back end / minimal: {med(rss['back end']) / med(rss['minimal web view']):.2f}; "
      f"PSS {med(pss['back end']) / med(pss['minimal web view']):.2f}")
print(f"idle RSS murmex / minimal: {med(rss['murmex (main page)']) / med(rss['minimal web view']):.2f}; "
      f"PSS {med(pss['murmex (main page)']) / med(pss['minimal web view']):.2f}")
print(f"round trips per second ({trips} sequential calls each):")
for label, rate in rates.items():
    print(f"  {label:34} {rate:10.0f}")
ipc = rates["__MURMEX_IPC__ (back end)"]
echo = rates["bare echo (back end's web view)"]
print(f"bare echo / __MURMEX_IPC__ in the same web view: {echo / ipc:.2f} (goal within 2) -> {'met' if echo / ipc <= 2 else 'NOT met'}")
PY

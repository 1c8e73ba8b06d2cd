#!/usr/bin/env bash
# Release to first character, as a user meets it: the real program on a private
# Xvfb server with a private sound server (a null sink whose monitor is the
# microphone, a spoken sentence played into it), the stand-in speech library's
# scripted model (which answers at once), and an xterm whose shell reads its
# input raw and stamps the first byte. The push-to-talk shortcut (Ctrl+Space) is
# pressed and let go through XTEST; the time from the Space's release to the
# first byte reaching the terminal is measured for each road: typed directly,
# pasted with Ctrl+V (the terminal told to paste the clipboard on Ctrl+V), and
# delivered by the live typing worker. Two programs run in alternating rounds
# in the same run, each in a fresh home: BEFORE and AFTER. Prints the median
# and the spread per road and program, and the program's debug log lines of
# one round per road, stamped on arrival, for accounting for the milliseconds.
#
# Usage: bench/compare_paste_latency.sh BEFORE_PROGRAM AFTER_PROGRAM [ROUNDS]   (default: 9)
# Needs: Xvfb, xterm, pulseaudio, pactl, paplay, espeak-ng; the two programs
# built (`cmake --build --preset dev --target murmex`), each beside its
# libtranscribe.so.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: $0 BEFORE_PROGRAM AFTER_PROGRAM [ROUNDS]" >&2; exit 2; }
for tool in Xvfb xterm pulseaudio pactl paplay espeak-ng; do
  command -v "$tool" >/dev/null || { echo "compare_paste_latency: $tool is not installed" >&2; exit 1; }
done

MURMEX_BENCH_DIR="$PWD/bench" MURMEX_TOOLS_DIR="$PWD/tools" /usr/bin/python3 - "$1" "$2" "${3:-9}" <<'PY'
import ctypes, os, shutil, signal, statistics, subprocess, sys, tempfile, threading, time

before, after, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, os.environ["MURMEX_BENCH_DIR"])
from private_xvfb import start_xvfb, stop_group

SENTENCE = "The patient denies chest pain."
ROADS = {  # name: (paste_method, live_typing)
    "direct typing": ("direct", "off"),
    "Ctrl+V": ("ctrl_v", "off"),
    "live typing": ("direct", "smooth"),
}
scratch = tempfile.mkdtemp(prefix="murmex-paste-latency-")
procs = []
current_log = []  # the running program's lines, shown when a step does not happen

def stop(proc):
    stop_group(proc, grace=10)

def wait_for(predicate, limit, what, or_give_up=False):
    until = time.monotonic() + limit
    while not predicate():
        if time.monotonic() > until:
            if or_give_up:
                return False
            for _, line in current_log[-40:]:
                print(line, file=sys.stderr)
            sys.exit(f"compare_paste_latency: {what} did not happen within {limit} s")
        time.sleep(0.005)
    return True

xvfb, display = start_xvfb("compare_paste_latency")
try:
    # The sound server: only its socket, no hardware, never idle.
    pulse_home = os.path.join(scratch, "pulse")
    os.makedirs(os.path.join(pulse_home, "run"))
    socket = os.path.join(pulse_home, "native")
    pulse_env = dict(PATH=os.environ.get("PATH", "/usr/bin:/bin"), HOME=pulse_home,
                     XDG_RUNTIME_DIR=os.path.join(pulse_home, "run"), XDG_CONFIG_HOME=os.path.join(pulse_home, "config"),
                     PULSE_SERVER="unix:" + socket)
    pulse = subprocess.Popen(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit",
                              "--use-pid-file=no", "--log-target=stderr", "--system=no",
                              f"--load=module-native-protocol-unix socket={socket} auth-anonymous=1"],
                             env=pulse_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    procs.append(pulse)
    wait_for(lambda: os.path.exists(socket), 20, "the sound server's start")
    def pactl(*args):
        for _ in range(100):
            if subprocess.run(["pactl", *args], env=pulse_env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.05)
        sys.exit(f"compare_paste_latency: pactl {' '.join(args)} failed")
    pactl("load-module", "module-null-sink", "sink_name=room", "format=s16le", "rate=16000", "channels=1")
    pactl("set-default-source", "room.monitor")
    pactl("set-default-sink", "room")
    speech = os.path.join(scratch, "speech.wav")
    subprocess.run(["espeak-ng", "-w", speech, SENTENCE], check=True)

    # XTEST for the user's keys; Xlib for the focus.
    x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                 ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    dpy = x11.XOpenDisplay(display.encode())
    CTRL, SPACE = x11.XKeysymToKeycode(dpy, 0xFFE3), x11.XKeysymToKeycode(dpy, 0x20)
    def key(code, down):
        xtst.XTestFakeKeyEvent(dpy, code, 1 if down else 0, 0)
        x11.XSync(dpy, 0)

    def run_round(program, road, keep_log):
        paste_method, live = ROADS[road]
        home = tempfile.mkdtemp(dir=scratch)
        data = os.path.join(home, "data", "com.murmex.app")
        os.makedirs(os.path.join(data, "models"))
        with open(os.path.join(data, "settings_store.json"), "w") as f:
            f.write('{"settings": {"bindings": {}, "push_to_talk": true, "audio_feedback": false, '
                    '"onboarding_completed": true, "show_whats_new_on_update": false, "clipboard_handling": "dont_modify", '
                    f'"paste_method": "{paste_method}", "live_typing": "{live}", "selected_model": "spoken"}}}}')
        subprocess.run(["/usr/bin/python3", os.path.join(os.environ["MURMEX_TOOLS_DIR"], "fixtures", "standin_model.py"),
                        os.path.join(data, "models", "spoken.gguf"), "--text", SENTENCE], check=True)
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        env = dict(PATH=os.environ.get("PATH", "/usr/bin:/bin"), DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                   GSETTINGS_BACKEND="memory", HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), PULSE_SERVER="unix:" + socket, MURMEX_LOG="debug")
        lines, lock = [], threading.Lock()
        global current_log
        current_log = lines
        murmex = subprocess.Popen([program, "--no-tray"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  start_new_session=True)
        procs.append(murmex)
        def read_log():
            for raw in murmex.stdout:
                stamp = time.monotonic_ns()
                with lock:
                    lines.append((stamp, raw.decode("utf-8", "replace").rstrip("\n")))
        threading.Thread(target=read_log, daemon=True).start()
        def logged(text):
            with lock:
                return any(text in line for _, line in lines)
        wait_for(lambda: logged("page call initialize_shortcuts from window main"), 60, "the program's start")

        # The terminal: raw, its shell stamping the first byte it reads.
        received = os.path.join(home, "received")
        reader = os.path.join(home, "reader.py")
        with open(reader, "w") as f:
            f.write("import os, sys, time, tty\n"
                    "tty.setraw(0)\n"
                    f"open({received!r} + '.raw', 'w').close()\n"
                    "data = os.read(0, 1)\n"
                    "first = time.monotonic_ns()\n"
                    f"open({received!r} + '.first', 'w').write(str(first))\n"
                    f"while len(data) < {len(SENTENCE.encode())}:\n"
                    "    data += os.read(0, 256)\n"
                    f"open({received!r} + '.tmp', 'w').write(str(first) + '\\n' + data.decode('utf-8', 'replace'))\n"
                    f"os.rename({received!r} + '.tmp', {received!r})\n"
                    "time.sleep(30)\n")
        ready = os.path.join(home, "ready")
        term = subprocess.Popen(["xterm", "-geometry", "80x10+0+0",
                                 "-xrm", "XTerm*VT100.translations: #override Ctrl<Key>V: insert-selection(CLIPBOARD)",
                                 "-e", "/bin/sh", "-c",
                                 f"echo $WINDOWID > {ready}.tmp && mv {ready}.tmp {ready} && exec /usr/bin/python3 {reader}"],
                                env=dict(PATH="/usr/bin:/bin", DISPLAY=display, HOME=home), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        procs.append(term)
        wait_for(lambda: os.path.exists(ready) and os.path.exists(received + ".raw"), 30, "the terminal's start")
        window = int(open(ready).read().strip())
        def focus_terminal():
            # No window manager: the pointer rests on the terminal and the
            # focus is given to it, after the program's windows have shown.
            x11.XWarpPointer(dpy, 0, x11.XDefaultRootWindow(dpy), 0, 0, 0, 0, 100, 60)
            x11.XSetInputFocus(dpy, window, 1, 0)
            x11.XSync(dpy, 0)
        focus_terminal()

        # The hotkeys may be registered a moment after the page asked for
        # them: a press that starts nothing is let go and tried again.
        for attempt in range(5):
            key(CTRL, True)
            key(SPACE, True)
            if wait_for(lambda: logged("Recording started for binding"), 5, "the recording's start", attempt < 4):
                break
            key(SPACE, False)
            key(CTRL, False)
            time.sleep(1)
        subprocess.run(["paplay", "--device=room", speech], env=pulse_env, check=True)
        focus_terminal()
        released = time.monotonic_ns()
        key(SPACE, False)
        key(CTRL, False)
        wait_for(lambda: os.path.exists(received + ".first"), 30, "the first byte's arrival")
        wait_for(lambda: os.path.exists(received), 30, "the whole text's arrival")
        first = open(received).read().split("\n")[0]
        latency = (int(first) - released) / 1e6
        stop(term)
        stop(murmex)
        log = [((stamp - released) / 1e6, line) for stamp, line in lines if stamp >= released - 5_000_000] if keep_log else []
        shutil.rmtree(home, ignore_errors=True)
        return latency, log

    results = {(p, r): [] for p in ("before", "after") for r in ROADS}
    logs = {}
    programs = {"before": before, "after": after}
    for road in ROADS:
        for i in range(rounds):
            for name in (("before", "after") if i % 2 == 0 else ("after", "before")):
                latency, log = run_round(programs[name], road, keep_log=(i == rounds // 2))
                results[(name, road)].append(latency)
                if log: logs[(name, road)] = (latency, log)
    print(f"release of the shortcut to the first byte in the terminal, {rounds} rounds each (ms)")
    print(f"{'road':<16}{'program':<9}{'median':>9}{'min':>9}{'max':>9}")
    for road in ROADS:
        for name in ("before", "after"):
            v = results[(name, road)]
            print(f"{road:<16}{name:<9}{statistics.median(v):9.1f}{min(v):9.1f}{max(v):9.1f}")
    for (name, road), (latency, log) in sorted(logs.items()):
        print(f"\n--- {road}, {name}: first byte {latency:.1f} ms after the release; "
              "debug log, ms after the release (stamped on arrival)")
        for at, line in log:
            print(f"{at:9.1f}  {line[:220]}")
finally:
    for proc in reversed(procs):
        stop(proc)
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(scratch, ignore_errors=True)
PY

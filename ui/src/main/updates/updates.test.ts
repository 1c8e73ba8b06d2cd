import { describe, expect, it } from "vitest";
import { pageBrand } from "../../shared/brand";
import { controlDisabled, controlIsButton, controlText, downloadPercent, quietRowVisible, type ControlView } from "./controlText";
import { acceptManifest } from "./manifest";
import { releaseNotes } from "./notes";
import { compareVersions, latestNote, notesFromFiles, parseVersion, pickNote } from "./version";

describe("version triples", () => {
  it.each([
    ["0.9.3", [0, 9, 3]],
    ["  v1.2.3 ", [1, 2, 3]],
    ["V10.0.12-beta.1", [10, 0, 12]],
    ["1.2.3.4", [1, 2, 3]],
    ["vv1.2.3", null],
    ["1.2", null],
    ["", null],
    ["x1.2.3", null],
  ])("%j parses as %j", (text, triple) => {
    expect(parseVersion(text)).toEqual(triple);
  });

  it.each([
    ["0.9.3", "0.9.0", 1],
    ["0.9.0", "0.10.0", -1],
    ["1.0.0", "v1.0.0", 0],
    ["2.0.0", "10.0.0", -1],
    ["garbage", "1.0.0", 0],
    ["1.0.0", "", 0],
  ])("%s against %s", (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

describe("which release note shows", () => {
  const notes = [
    { version: "0.8.0", markdown: "eight" },
    { version: "0.9.0", markdown: "nine" },
    { version: "0.9.2", markdown: "nine-two" },
  ];
  it.each([
    ["0.9.3", "", "0.9.2"],
    ["0.9.3", "0.9.0", "0.9.2"],
    ["0.9.3", "0.9.2", null],
    ["0.9.1", "0.8.0", "0.9.0"],
    ["0.8.4", "", "0.8.0"],
    ["0.7.9", "", null],
    ["nonsense", "", null],
    ["0.9.3", "not a version", "0.9.2"],
  ])("running %s, last seen %j: %j", (current, lastSeen, shown) => {
    expect(pickNote(notes, current, lastSeen)?.version ?? null).toBe(shown);
  });

  it("the built-in note of 0.9.0: shown once after an update, then no more", () => {
    expect(releaseNotes.map((note) => note.version)).toEqual(["0.9.0"]);
    expect(pickNote(releaseNotes, "0.9.3", "")?.version).toBe("0.9.0");
    expect(pickNote(releaseNotes, "0.9.3", "0.9.0")).toBeNull();
    expect(pickNote(releaseNotes, "0.8.4", "")).toBeNull();
    expect(releaseNotes[0]!.markdown).toMatch(/^## Welcome to Murmex\n/);
  });

  it("note files are named after their version; other names are left out", () => {
    const notes = notesFromFiles({ "./notes/1.2.0.md": "a", "./notes/readme.md": "b", "./notes/v2.0.0.md": "c", "./notes/3.0.0.txt": "d" });
    expect(notes.map((note) => note.version)).toEqual(["1.2.0", "v2.0.0"]);
    expect(latestNote(notes)?.markdown).toBe("c");
    expect(latestNote([])).toBeNull();
  });
});

describe("update manifests", () => {
  const origin = "https://releases.murmex.app";
  const manifest = (platforms: Record<string, unknown>, extra: Record<string, unknown> = { brand: "murmex" }) => ({
    version: "0.9.4",
    notes: "n",
    pub_date: "2026-12-01T00:00:00Z",
    platforms,
    ...extra,
  });
  const entry = (url: string) => ({ url, signature: "sig" });
  it.each([
    ["our setup file on the manifest's origin", manifest({ "windows-x86_64": entry(`${origin}/murmex/Murmex-0.9.4-setup.exe`) }), true],
    ["percent-encoded name", manifest({ "windows-x86_64": entry(`${origin}/Murmex-0.9.4%20x64-setup.exe`) }), true],
    ["no brand", manifest({ "windows-x86_64": entry(`${origin}/Murmex-0.9.4-setup.exe`) }, {}), false],
    ["another brand", manifest({ "windows-x86_64": entry(`${origin}/Murmex-0.9.4-setup.exe`) }, { brand: "other" }), false],
    ["setup file on another host", manifest({ "windows-x86_64": entry("https://cdn.example.com/Murmex-0.9.4-setup.exe") }), false],
    ["same host, other port", manifest({ "windows-x86_64": entry("https://releases.murmex.app:8443/Murmex-0.9.4-setup.exe") }), false],
    ["plain http", manifest({ "windows-x86_64": entry("http://releases.murmex.app/Murmex-0.9.4-setup.exe") }), false],
    ["offline installer", manifest({ "windows-x86_64": entry(`${origin}/Murmex-0.9.4-OffLine-setup.exe`) }), false],
    ["offline hidden by percent-encoding", manifest({ "windows-x86_64": entry(`${origin}/Murmex-0.9.4-%4Fffline-setup.exe`) }), false],
    ["another product's setup", manifest({ "windows-x86_64": entry(`${origin}/Other-0.9.4-setup.exe`) }), false],
    ["name without the hyphen", manifest({ "windows-x86_64": entry(`${origin}/Murmex0.9.4-setup.exe`) }), false],
    ["not a setup program", manifest({ "windows-x86_64": entry(`${origin}/Murmex-0.9.4.msi`) }), false],
    ["one of two entries fails", manifest({ "windows-x86_64": entry(`${origin}/Murmex-0.9.4-setup.exe`), "windows-aarch64": entry("https://evil.example/Murmex-0.9.4-setup.exe") }), false],
    ["no platforms", manifest({}), false],
    ["platforms not an object", { brand: "murmex", platforms: [entry(`${origin}/Murmex-0.9.4-setup.exe`)] }, false],
    ["entry without url", manifest({ "windows-x86_64": { signature: "sig" } }), false],
    ["url that does not parse", manifest({ "windows-x86_64": entry("::not a url") }), false],
    ["not an object", "murmex", false],
    ["null", null, false],
  ])("%s", (_case, raw, accepted) => {
    expect(acceptManifest(raw, pageBrand)).toBe(accepted);
  });
});

describe("the update control", () => {
  const idle: ControlView = { enabled: true, installing: false, progress: 0, checking: false, flash: false, manualRunning: false, update: null, status: null };
  it.each<[string, Partial<ControlView>, string, Record<string, string> | undefined, boolean, boolean]>([
    ["checks off", { enabled: false, update: { version: "1.0.0" }, checking: true }, "footer.updateCheckingDisabled", undefined, true, false],
    ["downloading", { installing: true, progress: 7 }, "footer.downloading", { progress: "  7" }, true, false],
    ["downloading, two digits", { installing: true, progress: 42 }, "footer.downloading", { progress: " 42" }, true, false],
    ["installing", { installing: true, progress: 100 }, "footer.installing", undefined, true, false],
    ["preparing", { installing: true, progress: 0 }, "footer.preparing", undefined, true, false],
    ["checking", { checking: true, manualRunning: true }, "footer.checkingUpdates", undefined, true, false],
    ["up to date", { flash: true }, "footer.upToDate", undefined, false, false],
    ["update stored", { update: { version: "0.9.4" } }, "footer.updateAvailableVersion", { version: "0.9.4" }, false, true],
    ["idle", {}, "footer.checkForUpdates", undefined, false, true],
  ])("%s", (_case, change, key, values, disabled, button) => {
    const view = { ...idle, ...change };
    expect(controlText(view)).toEqual(values ? { key, values } : { key });
    expect(controlDisabled(view)).toBe(disabled);
    expect(controlIsButton(view)).toBe(button);
  });

  it.each<[Partial<ControlView>, boolean]>([
    [{}, false],
    [{ checking: true }, false],
    [{ checking: true, manualRunning: true }, true],
    [{ update: { version: "1.0.0" } }, true],
    [{ installing: true }, true],
    [{ flash: true }, true],
    [{ status: "footer.updateCheckFailed" }, true],
  ])("quiet row for %j: %s", (change, visible) => {
    expect(quietRowVisible({ ...idle, ...change })).toBe(visible);
  });

  it.each([
    [0, 0, 0],
    [500, 0, 0],
    [1, 1000, 0],
    [5, 1000, 1],
    [333, 1000, 33],
    [999, 1000, 100],
    [1500, 1000, 100],
  ])("%i of %i bytes: %i%%", (downloaded, total, percent) => {
    expect(downloadPercent(downloaded, total)).toBe(percent);
  });
});

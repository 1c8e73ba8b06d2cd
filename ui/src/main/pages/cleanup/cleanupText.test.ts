import { describe, expect, it } from "vitest";
import { autoFixOutput, describeWritingMode, formatModelSize } from "./cleanupText";

describe("clean-up texts", () => {
  it.each([
    [{ status: "ok" as const, data: "This is a test." }, "This is a test."],
    [{ status: "ok" as const, data: "" }, "(no change)"],
    [{ status: "error" as const, error: "checker unavailable" }, "Error: checker unavailable"],
  ])("auto-fix shows %j as %j", (reply, shown) => {
    expect(autoFixOutput(reply)).toBe(shown);
  });

  it("describes each writing mode by what the hotkey may fix", () => {
    expect(describeWritingMode("clinical_note")).toMatch(/^Clinical note: .*only auto-fixes doubled letters and spacing\.$/);
    expect(describeWritingMode("letter")).toMatch(/^Letter \/ email: .*never auto-applied by the hotkey\.$/);
  });
});

describe("model sizes", () => {
  const MIB = 1024 * 1024;
  it.each([
    [1023 * MIB, "1023 MB"],
    [1024 * MIB, "1.0 GB"],
    [Math.round(4.37 * 1024 * MIB), "4.4 GB"],
    [Math.round(9.94 * 1024 * MIB), "9.9 GB"],
    [10 * 1024 * MIB, "10 GB"],
    [Math.round(12.6 * 1024 * MIB), "13 GB"],
    [300 * 1024, "0 MB"],
  ])("%d bytes show as %s", (bytes, shown) => {
    expect(formatModelSize(bytes)).toBe(shown);
  });
});

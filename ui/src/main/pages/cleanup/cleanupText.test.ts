import { describe, expect, it } from "vitest";
import { autoFixOutput, describeWritingMode } from "./cleanupText";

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

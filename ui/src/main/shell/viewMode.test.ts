import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeTransport } from "../../testing/fakeTransport";
import { setTransport } from "../../shared/ipc/transport";
import { WindowHandle } from "../../shared/ipc/window";
import { applyViewMode, type ViewMode } from "./viewMode";

afterEach(() => {
  setTransport(undefined);
  vi.restoreAllMocks();
});

const size = (width: number, height: number) => ({ Logical: { width, height } });

describe("view-mode switch", () => {
  it.each<[ViewMode, [string, unknown][]]>([
    [
      "bar",
      [
        ["set_min_size", size(300, 40)],
        ["set_resizable", false],
        ["set_size", size(372, 44)],
        ["set_always_on_top", true],
      ],
    ],
    [
      "mini",
      [
        ["set_min_size", size(124, 40)],
        ["set_resizable", false],
        ["set_size", size(124, 40)],
        ["set_always_on_top", true],
      ],
    ],
    [
      "full",
      [
        ["set_always_on_top", false],
        ["set_resizable", true],
        ["set_min_size", size(640, 520)],
        ["set_size", size(860, 640)],
      ],
    ],
  ])("to %s makes the window calls in this order", async (mode, expected) => {
    const fake = new FakeTransport();
    setTransport(fake);
    await applyViewMode(new WindowHandle("main"), mode);
    expect(fake.calls).toEqual(
      expected.map(([command, value]) => ({ command: `plugin:window|${command}`, args: { label: "main", value } })),
    );
  });

  it("waits for each call before the next, and a refused call ends the switch with a warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let allow: () => void = () => {};
    const fake = new FakeTransport((call) => {
      if (call.command === "plugin:window|set_min_size") return new Promise<void>((resolve) => (allow = resolve));
      if (call.command === "plugin:window|set_resizable") throw "Command plugin:window|set_resizable not allowed by ACL";
      return null;
    });
    setTransport(fake);
    const switching = applyViewMode(new WindowHandle("main"), "bar");
    await Promise.resolve();
    expect(fake.commands()).toEqual(["plugin:window|set_min_size"]);
    allow();
    await switching;
    expect(fake.commands()).toEqual(["plugin:window|set_min_size", "plugin:window|set_resizable"]);
    expect(warn).toHaveBeenCalledWith("Failed to resize window for view mode:", "Command plugin:window|set_resizable not allowed by ACL");
  });
});


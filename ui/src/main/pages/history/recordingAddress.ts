// The address through which the page loads a recording. In the desktop web
// view the shell's file protocol serves it; a page opened from the loopback
// test host (no desktop bridge) asks that host, which serves the same files,
// checked by the same rules, under /asset/ on its own origin.
import { convertFileSrc } from "../../../shared/ipc/plugins";

export function recordingAddress(path: string, desktop: boolean = typeof window !== "undefined" && window.__MURMEX_IPC__ !== undefined): string {
  return desktop ? convertFileSrc(path) : `/asset/${encodeURIComponent(path)}`;
}

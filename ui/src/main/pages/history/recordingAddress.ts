// The address through which the page plays a recording. In the desktop web
// view the shell's file protocol serves it, but a media element cannot
// stream a custom scheme in every engine (WebKitGTK's media back end only
// takes http, https and blob addresses), so the page reads the file through
// the protocol and plays its own copy. A page opened from the loopback test
// host (no desktop bridge) asks that host, which serves the same files,
// checked by the same rules, under /asset/ on its own origin.
import { convertFileSrc } from "../../../shared/ipc/plugins";

export interface RecordingSource {
  address: string;
  // Lets go of the page's copy, if it made one.
  release: () => void;
}

export async function recordingSource(
  path: string,
  desktop: boolean = typeof window !== "undefined" && window.__MURMEX_IPC__ !== undefined,
): Promise<RecordingSource> {
  if (!desktop) return { address: `/asset/${encodeURIComponent(path)}`, release: () => {} };
  const response = await fetch(convertFileSrc(path));
  if (!response.ok) throw new Error(`the recording could not be read (${response.status})`);
  const address = URL.createObjectURL(await response.blob());
  return { address, release: () => URL.revokeObjectURL(address) };
}

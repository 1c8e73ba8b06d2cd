// The shell plugin commands the pages call themselves, and the page-side
// helpers of the shell (file addresses, the operating system's name).
import { Channel } from "./channel";
import { invoke } from "./core";

/** The program's version text. */
export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export type AskOptions = { title?: string; kind?: "info" | "warning" | "error"; okLabel?: string; cancelLabel?: string };

/** Asks a yes/no question in a native dialog; true when the user confirms. */
export function ask(message: string, options: AskOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|ask", {
    message,
    title: options.title,
    kind: options.kind ?? "warning",
    ...(options.okLabel === undefined ? {} : { yesButtonLabel: options.okLabel }),
    ...(options.cancelLabel === undefined ? {} : { noButtonLabel: options.cancelLabel }),
  });
}

export type DialogFilter = { name: string; extensions: string[] };

/** A native file picker: null when cancelled, one path, or a list when `multiple`. */
export function openFileDialog(options: { multiple?: boolean; filters?: DialogFilter[] } = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", {
    options: { multiple: options.multiple ?? false, filters: options.filters ?? [] },
  });
}

export type Update = {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson: Record<string, unknown>;
};

/** Asks the updater for a newer version: null when there is none. */
export function checkForUpdate(options: { timeout: number; headers?: [string, string][] }): Promise<Update | null> {
  return invoke<Update | null>("plugin:updater|check", {
    timeout: options.timeout,
    ...(options.headers ? { headers: options.headers } : {}),
  });
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/**
 * Downloads and installs an update found by `checkForUpdate`, reporting
 * progress. The reply may overtake the last progress messages on their way
 * (the loopback road carries them apart), so after a reply the channel stays
 * until the program's end marker; after a failure nothing more is wanted.
 */
export async function downloadAndInstall(update: Update, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: update.rid });
  } catch (error) {
    channel.close();
    throw error;
  }
}

export async function restartProgram(): Promise<void> {
  await invoke("plugin:process|restart");
}

/** Opens an address in the default browser (or the program named by `openWith`). */
export async function openUrl(url: string, openWith?: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url, ...(openWith === undefined ? {} : { with: openWith }) });
}

/** The operating system's locale tag, or null. */
export function osLocale(): Promise<string | null> {
  return invoke<string | null>("plugin:os|locale");
}

/** The address through which a page loads a local file (a recording) with the shell's file protocol. */
export function convertFileSrc(path: string, protocol = "asset"): string {
  return `${protocol}://localhost/${encodeURIComponent(path)}`;
}

export type Platform = "windows" | "macos" | "linux";

/** The operating system the page runs on. */
export function platform(userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): Platform {
  if (/Windows/i.test(userAgent)) return "windows";
  if (/Mac OS X|Macintosh/i.test(userAgent)) return "macos";
  return "linux";
}

// Hotkeys as the pages show them. A binding is stored as lower-case key names
// joined by plus signs ("ctrl+shift+space"); the pages turn key presses into
// such names while the user records a hotkey, and bindings into a text label
// or a row of keycaps.

export type KeyEventLike = {
  /** The physical key ("KeyA", "ShiftLeft"); empty or absent when the system gave none. */
  code?: string;
  /** The key's value ("a", "Shift"). */
  key?: string;
  keyCode?: number;
  /** The legacy key number, used when there is no key code. */
  which?: number;
};

const CODE_NAMES: Readonly<Record<string, string>> = {
  ShiftLeft: "shift",
  ShiftRight: "shift",
  ControlLeft: "ctrl",
  ControlRight: "ctrl",
  CapsLock: "caps lock",
  Tab: "tab",
  Enter: "enter",
  Space: "space",
  Backspace: "backspace",
  Delete: "delete",
  Escape: "esc",
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
  Home: "home",
  End: "end",
  PageUp: "page up",
  PageDown: "page down",
  Insert: "insert",
  PrintScreen: "print screen",
  ScrollLock: "scroll lock",
  Pause: "pause",
  ContextMenu: "menu",
  NumpadMultiply: "numpad *",
  NumpadAdd: "numpad +",
  NumpadSubtract: "numpad -",
  NumpadDecimal: "numpad .",
  NumpadDivide: "numpad /",
  NumLock: "num lock",
  Semicolon: ";",
  Equal: "=",
  Comma: ",",
  Minus: "-",
  Period: ".",
  Slash: "/",
  Backquote: "`",
  BracketLeft: "[",
  Backslash: "\\",
  BracketRight: "]",
  Quote: "'",
};

const VALUE_NAMES: Readonly<Record<string, string>> = {
  Control: "ctrl",
  Shift: "shift",
  CapsLock: "caps lock",
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
  Escape: "esc",
  " ": "space",
};

function nameFromCode(code: string, platform: string): string {
  if (/^F\d+$/.test(code)) return code.toLowerCase();
  let part = /^Key([A-Z])$/.exec(code);
  if (part) return part[1]!.toLowerCase();
  part = /^Digit(\d)$/.exec(code);
  if (part) return part[1]!;
  part = /^Numpad(\d)$/.exec(code);
  if (part) return `numpad ${part[1]}`;
  if (code === "AltLeft" || code === "AltRight") return platform === "macos" ? "option" : "alt";
  if (code === "MetaLeft" || code === "MetaRight" || code === "OSLeft" || code === "OSRight")
    return platform === "macos" ? "command" : "super";
  return CODE_NAMES[code] ?? code.toLowerCase();
}

function nameFromValue(key: string, platform: string): string {
  if (key === "Alt") return platform === "macos" ? "option" : "alt";
  if (key === "Meta" || key === "OS") {
    if (platform === "macos") return "command";
    return platform === "windows" ? "win" : "super";
  }
  return VALUE_NAMES[key] ?? key.toLowerCase();
}

/**
 * The key name of a key press: from the physical key when the event has one,
 * else from the key's value. The two name the Windows key differently
 * (super from the code, win from the value), as the hotkey back ends do.
 */
export function keyNameFromEvent(event: KeyEventLike, platform = "unknown"): string {
  if (event.code) return nameFromCode(event.code, platform);
  if (event.key) return nameFromValue(event.key, platform);
  return `unknown-${event.keyCode ?? event.which ?? 0}`;
}

/** "left shift" gives "shift"; any name that is not exactly a side and one more word stays. */
export function stripKeySide(name: string): string {
  const words = name.split(" ");
  return words.length === 2 && (words[0] === "left" || words[0] === "right") ? words[1]! : name;
}

function capitalise(word: string): string {
  return word.charAt(0).toUpperCase() + word.slice(1);
}

/** The display label of one key name of a binding: "page up" gives Page Up, "f13" F13, "shift_left" Left Shift. */
export function keyLabel(name: string): string {
  const trimmed = name.trim();
  if (!trimmed) return "";
  if (trimmed.endsWith("_left")) return `Left ${keyLabel(trimmed.slice(0, -"_left".length))}`;
  if (trimmed.endsWith("_right")) return `Right ${keyLabel(trimmed.slice(0, -"_right".length))}`;
  if (trimmed === "fn") return "fn";
  if (/^f\d+$/.test(trimmed) || [...trimmed].length === 1) return trimmed.toUpperCase();
  return trimmed.split(" ").map(capitalise).join(" ");
}

/** The binding as text: "ctrl+shift+space" gives "Ctrl + Shift + Space". */
export function formatBindingLabel(binding: string): string {
  if (!binding) return "";
  return binding.split("+").map(keyLabel).join(" + ");
}

const ABBREVIATIONS: Readonly<Record<string, string>> = {
  ctrl: "Ctrl",
  control: "Ctrl",
  super: "Win",
  meta: "Win",
  command: "Cmd",
  cmd: "Cmd",
  esc: "Esc",
  escape: "Esc",
};

/** The binding as keycap labels, abbreviated for a keycap ("meta+escape" gives Win, Esc; "ctrl++" gives Ctrl, +). */
export function bindingKeycaps(binding: string): string[] {
  if (!binding) return [];
  const caps: string[] = [];
  binding.split("+").forEach((part, index) => {
    const name = part.trim();
    if (name) caps.push(ABBREVIATIONS[name.toLowerCase()] ?? keyLabel(name));
    else if (index > 0 && caps[caps.length - 1] !== "+") caps.push("+");
  });
  return caps;
}

export type StatusTone = "ready" | "listening" | "busy" | "error";
export type SpeechStatusLike = { tone: StatusTone; labelKey: string };

/** The status the bars show: listening while dictating, else the speech status as it is (none while there is none). */
export function dictatingStatus(dictating: boolean, status: SpeechStatusLike | null): SpeechStatusLike | null {
  if (dictating) return { tone: "listening", labelKey: "overlay.status.listening" };
  return status && { tone: status.tone, labelKey: status.labelKey };
}

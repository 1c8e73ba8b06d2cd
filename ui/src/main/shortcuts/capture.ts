// Recording a hotkey from key presses in the page: the keys pressed while
// editing accumulate until every key is up, and then become one binding,
// modifiers first. Kept apart from the elements so the rules can be checked
// on their own.
import { keyNameFromEvent, stripKeySide, type KeyEventLike } from "../../shared/overlayView/hotkeys";

const MODIFIERS: ReadonlySet<string> = new Set([
  "ctrl", "control", "shift", "alt", "option", "meta", "command", "cmd", "super", "win", "windows",
]);

export function isModifier(name: string): boolean {
  return MODIFIERS.has(name.toLowerCase());
}

/** The keys held now and the keys recorded in this capture, in the order they were first pressed. */
export type CaptureKeys = { held: readonly string[]; recorded: readonly string[] };

export const EMPTY_CAPTURE: CaptureKeys = { held: [], recorded: [] };

/** The name a key press is recorded under: the side of a key (left or right Ctrl) does not count. */
export function capturedKeyName(event: KeyEventLike, platform: string): string {
  return stripKeySide(keyNameFromEvent(event, platform));
}

export function pressKey(keys: CaptureKeys, name: string): CaptureKeys {
  if (keys.held.includes(name)) return keys;
  return {
    held: [...keys.held, name],
    recorded: keys.recorded.includes(name) ? keys.recorded : [...keys.recorded, name],
  };
}

/** The binding the recorded keys make: modifiers first, each group in the order it was pressed. */
export function bindingOf(recorded: readonly string[]): string {
  return [...recorded.filter(isModifier), ...recorded.filter((name) => !isModifier(name))].join("+");
}

/**
 * A key let go: the keys still held, and, once none is held and something was
 * recorded, the finished binding.
 */
export function releaseKey(keys: CaptureKeys, name: string): { keys: CaptureKeys; binding?: string } {
  const held = keys.held.filter((key) => key !== name);
  const next = { held, recorded: keys.recorded };
  if (held.length === 0 && keys.recorded.length > 0) return { keys: next, binding: bindingOf(keys.recorded) };
  return { keys: next };
}

/** Whether the panel offers "Reset to default": only when a default exists and the binding differs from it. */
export function offersReset(current: string, defaultBinding: string): boolean {
  return defaultBinding !== "" && current !== defaultBinding;
}

/** One hook event as the native key hook reports it. */
export type HookKeyEvent = { is_key_down: boolean; hotkey_string: string };

export type HookState = { last: string };

/**
 * One event of the native hook while recording: a key down with a hotkey
 * becomes the live hotkey; the first key up after one ends the capture with it.
 */
export function hookStep(state: HookState, event: HookKeyEvent): { state: HookState; live?: string; binding?: string } {
  if (event.is_key_down) {
    if (event.hotkey_string === "") return { state };
    return { state: { last: event.hotkey_string }, live: event.hotkey_string };
  }
  if (state.last !== "") return { state, binding: state.last };
  return { state };
}

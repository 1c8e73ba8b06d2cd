// The review card's keyboard: which action a key stands for, so the user can
// review a passage without reaching for the mouse. Stateless; the card asks it
// for every key-down of its window.

export type ReviewKeyAction =
  | { type: "none" }
  | { type: "cancel" }
  | { type: "apply" }
  | { type: "applyKeepOpen" }
  | { type: "move"; delta: 1 | -1 }
  | { type: "toggle" }
  | { type: "acceptGroup" }
  | { type: "openMenu" }
  | { type: "closeMenu" }
  | { type: "neverFlag" }
  | { type: "muteRule" };

export type ReviewKey = { key: string; shiftKey: boolean; ctrlKey: boolean; altKey: boolean; metaKey: boolean };

export type ReviewKeyContext = {
  /** The key went to a text box of the card, where typing must keep working. */
  inTextField: boolean;
  /** A suggestion's menu is open, whose entries take letters of their own. */
  menuOpen: boolean;
};

const NONE: ReviewKeyAction = { type: "none" };

export function mapReviewKey(event: ReviewKey, context: ReviewKeyContext): ReviewKeyAction {
  // Shortcuts of the source application or the system are never the card's.
  if (event.ctrlKey || event.metaKey || event.altKey) return NONE;
  // Enter in the instruction box is the box's own: it submits the instruction.
  if (context.inTextField) return event.key === "Escape" ? { type: "cancel" } : NONE;
  if (context.menuOpen) {
    if (event.key === "Escape" || event.key === ".") return { type: "closeMenu" };
    if (event.key === "n" || event.key === "N") return { type: "neverFlag" };
    if (event.key === "t" || event.key === "T") return { type: "muteRule" };
  }
  switch (event.key) {
    case "Enter":
      return event.shiftKey ? { type: "applyKeepOpen" } : { type: "apply" };
    case "Escape":
      return { type: "cancel" };
    case "ArrowDown":
      return { type: "move", delta: 1 };
    case "ArrowUp":
      return { type: "move", delta: -1 };
    case "Tab":
      return { type: "move", delta: event.shiftKey ? -1 : 1 };
    case " ":
    case "Spacebar":
      return { type: "toggle" };
    case "a":
    case "A":
      return { type: "acceptGroup" };
    case ".":
    case "\u2026":
    case "ContextMenu":
      return { type: "openMenu" };
    default:
      return NONE;
  }
}

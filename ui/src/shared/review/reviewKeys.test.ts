import { describe, expect, it } from "vitest";
import { mapReviewKey, type ReviewKeyAction } from "./reviewKeys";

type Mods = { shift?: boolean; ctrl?: boolean; alt?: boolean; meta?: boolean };
const key = (value: string, mods: Mods = {}) => ({
  key: value,
  shiftKey: mods.shift ?? false,
  ctrlKey: mods.ctrl ?? false,
  altKey: mods.alt ?? false,
  metaKey: mods.meta ?? false,
});
const card = { inTextField: false, menuOpen: false };
const menu = { inTextField: false, menuOpen: true };
const box = { inTextField: true, menuOpen: false };

describe("review card keys", () => {
  it.each<[string, string, Mods, typeof card, ReviewKeyAction]>([
    ["Enter applies", "Enter", {}, card, { type: "apply" }],
    ["Shift+Enter applies and keeps the card", "Enter", { shift: true }, card, { type: "applyKeepOpen" }],
    ["Escape cancels", "Escape", {}, card, { type: "cancel" }],
    ["down moves on", "ArrowDown", {}, card, { type: "move", delta: 1 }],
    ["up moves back", "ArrowUp", {}, card, { type: "move", delta: -1 }],
    ["Tab moves on", "Tab", {}, card, { type: "move", delta: 1 }],
    ["Shift+Tab moves back", "Tab", { shift: true }, card, { type: "move", delta: -1 }],
    ["Space toggles", " ", {}, card, { type: "toggle" }],
    ["the old Space name toggles", "Spacebar", {}, card, { type: "toggle" }],
    ["a accepts the group", "a", {}, card, { type: "acceptGroup" }],
    ["A accepts the group", "A", { shift: true }, card, { type: "acceptGroup" }],
    ["a full stop opens the menu", ".", {}, card, { type: "openMenu" }],
    ["an ellipsis opens the menu", "\u2026", {}, card, { type: "openMenu" }],
    ["the menu key opens the menu", "ContextMenu", {}, card, { type: "openMenu" }],
    ["n is nothing without a menu", "n", {}, card, { type: "none" }],
    ["any other key is nothing", "x", {}, card, { type: "none" }],
    // An open menu takes Escape, the full stop and its two letters first.
    ["Escape closes an open menu, not the card", "Escape", {}, menu, { type: "closeMenu" }],
    ["a full stop closes an open menu", ".", {}, menu, { type: "closeMenu" }],
    ["n never flags", "n", {}, menu, { type: "neverFlag" }],
    ["N never flags", "N", { shift: true }, menu, { type: "neverFlag" }],
    ["t turns the rule off", "t", {}, menu, { type: "muteRule" }],
    ["T turns the rule off", "T", { shift: true }, menu, { type: "muteRule" }],
    ["other keys go on to the card with a menu open", "ArrowDown", {}, menu, { type: "move", delta: 1 }],
    ["Enter still applies with a menu open", "Enter", {}, menu, { type: "apply" }],
    // In a text box only Escape is the card's.
    ["Escape in a text box cancels", "Escape", {}, box, { type: "cancel" }],
    ["Enter in a text box is the box's", "Enter", {}, box, { type: "none" }],
    ["Space in a text box types", " ", {}, box, { type: "none" }],
    ["a in a text box types", "a", {}, box, { type: "none" }],
    ["Escape in a text box wins over an open menu", "Escape", {}, { inTextField: true, menuOpen: true }, { type: "cancel" }],
    // Held modifiers leave the key to someone else.
    ["Ctrl+Enter", "Enter", { ctrl: true }, card, { type: "none" }],
    ["Alt+A", "a", { alt: true }, card, { type: "none" }],
    ["Meta+Escape", "Escape", { meta: true }, card, { type: "none" }],
    ["Ctrl+N in a menu", "n", { ctrl: true }, menu, { type: "none" }],
    ["Ctrl+Escape in a text box", "Escape", { ctrl: true }, box, { type: "none" }],
  ])("%s", (_name, value, mods, context, action) => {
    expect(mapReviewKey(key(value, mods), context)).toEqual(action);
  });
});

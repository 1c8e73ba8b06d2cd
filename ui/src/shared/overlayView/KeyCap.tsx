// Keycaps: one key drawn as a keyboard key, and a row of them for a whole
// hotkey, with the combination spelled out for screen readers.
import { Fragment } from "preact";
import "./keycaps.css";

export type KeyCapSize = "sm" | "md" | "lg" | "hero" | "panel";
export type KeyCapTone = "surface" | "light";

function classes(...names: (string | false | undefined)[]): string {
  return names.filter(Boolean).join(" ");
}

export type KeyCapProps = { label: string; size?: KeyCapSize; tone?: KeyCapTone; class?: string };

export function KeyCap({ label, size = "md", tone = "surface", class: extra }: KeyCapProps) {
  // A key's name keeps its own direction: "]" stays "]" on a right-to-left page.
  return (
    <kbd class={classes("keycap", `keycap-${size}`, `keycap-${tone}`, extra)} dir="auto">
      {label}
    </kbd>
  );
}

export type KeyComboProps = {
  keys: string[];
  size?: KeyCapSize;
  tone?: KeyCapTone;
  /** Sets the combination on a tray of its own. */
  tray?: boolean;
  /** The plus signs' colour class; the default suits the tone. */
  separatorClass?: string;
  class?: string;
};

export function KeyCombo({ keys, size = "md", tone = "surface", tray = false, separatorClass, class: extra }: KeyComboProps) {
  if (keys.length === 0) return null;
  const separator = separatorClass ?? (tray || tone === "light" ? "keycombo-plus-soft" : "keycombo-plus-muted");
  return (
    <span class={classes("keycombo", tray && "keycombo-tray", extra)}>
      <span class="sr-only">{keys.join(" + ")}</span>
      {/* Keys are pressed and read left to right, also on a right-to-left page. */}
      <span class="keycombo-keys" aria-hidden="true" dir="ltr">
        {keys.map((label, index) => (
          <Fragment key={index}>
            {index > 0 && <span class={classes("keycombo-plus", separator)}>+</span>}
            <KeyCap label={label} size={size} tone={tone} />
          </Fragment>
        ))}
      </span>
    </span>
  );
}

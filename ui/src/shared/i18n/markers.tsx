// Element markers inside texts: "<keys/>" stands for an element the page
// gives, "<code>…</code>" wraps the text between in one. The text is split
// into nodes before any value is filled in, so a value from outside never
// turns into a marker, and the result is built as elements, never as markup.
import { cloneElement, Fragment, isValidElement, type ComponentChildren, type VNode } from "preact";
import { interpolate } from "./translate";

export type MarkerNode = string | { name: string; children: MarkerNode[] };

const TAG = /<(\/?)([A-Za-z0-9_-]+)\s*(\/?)>/g;

type Open = { name: string; literal: string; children: MarkerNode[] };

function push(into: MarkerNode[], node: MarkerNode): void {
  const last = into[into.length - 1];
  if (typeof node === "string" && typeof last === "string") into[into.length - 1] = last + node;
  else if (node !== "") into.push(node);
}

/** The text as nodes; a closing tag without its opening one, or the reverse, stays text. */
export function parseMarkers(text: string): MarkerNode[] {
  const root: MarkerNode[] = [];
  const stack: Open[] = [];
  const current = () => stack[stack.length - 1]?.children ?? root;
  let at = 0;
  for (const match of text.matchAll(TAG)) {
    const [literal, closing, name, selfClosing] = match as unknown as [string, string, string, string];
    push(current(), text.slice(at, match.index));
    at = match.index + literal.length;
    if (selfClosing && !closing) {
      push(current(), { name, children: [] });
    } else if (!closing) {
      stack.push({ name, literal, children: [] });
    } else if (stack[stack.length - 1]?.name === name) {
      const open = stack.pop()!;
      push(current(), { name, children: open.children });
    } else {
      push(current(), literal);
    }
  }
  push(current(), text.slice(at));
  // Tags left open were not markers: their text and what followed them stay.
  while (stack.length) {
    const open = stack.pop()!;
    push(current(), open.literal);
    for (const child of open.children) push(current(), child);
  }
  return root;
}

/** What stands for a marker: an element (given the marker's content as children), or a function of the content. */
export type MarkerComponent = VNode | ((children: ComponentChildren) => ComponentChildren);

/** Renders the nodes with each text's placeholders filled; a marker without a component shows its content only. */
export function renderMarkers(
  nodes: MarkerNode[],
  components: Record<string, MarkerComponent>,
  values: Record<string, unknown> = {},
  defaults: Record<string, unknown> = {},
): ComponentChildren[] {
  return nodes.map((node, index) => {
    if (typeof node === "string") return interpolate(node, values, defaults);
    const children = renderMarkers(node.children, components, values, defaults);
    const component = components[node.name];
    const content = children.length ? children : undefined;
    let out: ComponentChildren;
    if (component === undefined) out = content;
    else if (isValidElement(component)) out = content === undefined ? component : cloneElement(component, {}, ...children);
    else out = component(content);
    return <Fragment key={index}>{out}</Fragment>;
  });
}

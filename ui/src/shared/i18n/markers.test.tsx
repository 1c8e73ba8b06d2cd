import { isValidElement, type ComponentChildren, type VNode } from "preact";
import { describe, expect, it } from "vitest";
import { parseMarkers, renderMarkers } from "./markers";

describe("parseMarkers", () => {
  it.each([
    ["plain text", "Loading...", ["Loading..."]],
    ["a self-closing marker", "<keys/> to finish", [{ name: "keys", children: [] }, " to finish"]],
    ["a marker with a space", "Release <keys /> to finish", ["Release ", { name: "keys", children: [] }, " to finish"]],
    [
      "a wrapping marker",
      "Tip: Use <code>${output}</code> here.",
      ["Tip: Use ", { name: "code", children: ["${output}"] }, " here."],
    ],
    ["nested markers", "<b>a <code>c</code></b>", [{ name: "b", children: ["a ", { name: "code", children: ["c"] }] }]],
    ["a closing tag alone stays text", "a </code> b", ["a </code> b"]],
    ["an opening tag alone stays text", "a <code> b", ["a <code> b"]],
    ["crossed tags stay text", "<b>x<code>y</b>", ["<b>x<code>y</b>"]],
    ["no tag syntax", "1 < 2 and 3 > 2", ["1 < 2 and 3 > 2"]],
  ])("%s", (_case, text, nodes) => {
    expect(parseMarkers(text)).toEqual(nodes);
  });
});

// The rendered tree as a plain description: text, and elements by tag.
function shape(children: ComponentChildren): unknown {
  if (Array.isArray(children)) return children.map(shape).flat();
  if (isValidElement(children)) {
    const node = children as VNode<{ children?: ComponentChildren; class?: string }>;
    const inner = shape(node.props.children ?? []);
    if (typeof node.type !== "string") return inner;
    return { tag: node.type, ...(node.props.class ? { class: node.props.class } : {}), children: inner };
  }
  return children === undefined || children === null ? [] : [String(children)];
}

describe("renderMarkers", () => {
  it("puts the given elements in place of the markers, with the wrapped text inside", () => {
    const rendered = renderMarkers(parseMarkers("Tip: Use <code>${output}</code> or <keys/>"), {
      code: <code class="mono" />,
      keys: <kbd>Ctrl</kbd>,
    });
    expect(shape(rendered)).toEqual([
      "Tip: Use ",
      { tag: "code", class: "mono", children: ["${output}"] },
      " or ",
      { tag: "kbd", children: ["Ctrl"] },
    ]);
  });

  it("a value that looks like a marker stays text, and an unknown marker shows its content", () => {
    const rendered = renderMarkers(
      parseMarkers("Failed: {{error}} <em>now</em>"),
      { code: <code /> },
      { error: "<code>rm</code>" },
    );
    expect(shape(rendered)).toEqual(["Failed: <code>rm</code> ", "now"]);
  });
});

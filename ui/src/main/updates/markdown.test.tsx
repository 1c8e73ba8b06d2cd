import type { VNode } from "preact";
import { describe, expect, it } from "vitest";
import { Markdown, parseBlocks, renderInline, safeImage, safeLink } from "./markdown";

// The element tree as compact text: <tag attr>children</tag>.
function shape(node: unknown): string {
  if (node === null || node === undefined || node === false || node === true) return "";
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(shape).join("");
  const vnode = node as VNode<Record<string, unknown>>;
  if (typeof vnode.type === "function") return shape((vnode.type as (props: unknown) => unknown)(vnode.props));
  const props = vnode.props ?? {};
  const attrs = ["class", "href", "src", "type", "checked", "disabled"]
    .filter((name) => props[name] !== undefined)
    .map((name) => ` ${name}=${JSON.stringify(props[name])}`)
    .join("");
  const children = shape(props.children);
  return vnode.type ? `<${String(vnode.type)}${attrs}>${children}</${String(vnode.type)}>` : children;
}

const render = (source: string) => shape(<Markdown source={source} />).replace(/^<div class="markdown">|<\/div>$/g, "");

describe("release-note markdown", () => {
  it.each([
    ["## Highlights", '<h3 class="md-heading md-heading-2">Highlights</h3>'],
    ["# One\n### Three\n#### Four", '<h3 class="md-heading md-heading-1">One</h3><h3 class="md-heading md-heading-3">Three</h3><h3 class="md-heading md-heading-3">Four</h3>'],
    ["- **Bold.** rest\n- *em* and ~~gone~~", "<ul><li><strong>Bold.</strong> rest</li><li><em>em</em> and <del>gone</del></li></ul>"],
    ["1. one\n2. two", "<ol><li>one</li><li>two</li></ol>"],
    ["- [x] done\n- [ ] open", '<ul><li class="md-task"><input type="checkbox" checked=true disabled=true></input>done</li><li class="md-task"><input type="checkbox" checked=false disabled=true></input>open</li></ul>'],
    ["Text with `code` in it", "<p>Text with <code>code</code> in it</p>"],
    ["```ts\nconst a = 1;\n```", '<pre><code class="language-ts">const a = 1;</code></pre>'],
    ["> quoted", "<blockquote><p>quoted</p></blockquote>"],
    ["---", "<hr></hr>"],
    ["| a | b |\n|---|---|\n| 1 | 2 |", "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"],
    ["<script>alert(1)</script>", ""],
    ['Hi <b onclick="x()">there</b>', "<p>Hi there</p>"],
    ["<div>\nblock html\n</div>\n\nafter", "<p>after</p>"],
    ["line one  \nline two", "<p>line one<br></br>line two</p>"],
  ])("%j", (source, html) => {
    expect(render(source)).toBe(html);
  });

  it("links and images only where they are safe", () => {
    expect(render("[site](https://murmex.app/)")).toBe('<p><a href="https://murmex.app/">site</a></p>');
    expect(render("[mail](mailto:a@b.c)")).toBe('<p><a href="mailto:a@b.c">mail</a></p>');
    expect(render("[x](javascript:alert)")).toBe("<p>x</p>");
    expect(render("[rel](/relative)")).toBe("<p>rel</p>");
    expect(render("![shot](/release-notes/0.9.0/a.png)")).toBe('<p><img src="/release-notes/0.9.0/a.png"></img></p>');
    for (const src of ["https://evil.example/a.png", "/release-notes/../secret.png", "/release-notes\\a.png", "release-notes/a.png"]) {
      expect(safeImage(src)).toBe(false);
      expect(render(`![x](${src})`)).toBe("<p></p>");
    }
    expect(safeLink("ftp://host/file")).toBeNull();
    expect(safeLink("http://host/")).toBe("http://host/");
  });

  it("text stays text", () => {
    expect(renderInline("a < b & c > d")).toEqual(["a < b & c > d"]);
    expect(parseBlocks("para one\npara cont\n\npara two").map((block) => block.kind)).toEqual(["paragraph", "paragraph"]);
  });
});

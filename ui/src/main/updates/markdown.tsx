// Release notes (and other documents the program ships) from Markdown to
// elements: headings, paragraphs, lists with task items, quotes, code,
// tables, rules, emphasis, strike-through, links and images. Raw HTML is
// dropped, and every text ends up as text, never as markup.
import type { ComponentChildren, VNode } from "preact";
import { openUrl } from "../../shared/ipc/plugins";

type Block =
  | { kind: "heading"; level: number; text: string }
  | { kind: "paragraph"; text: string }
  | { kind: "code"; language: string | null; text: string }
  | { kind: "rule" }
  | { kind: "quote"; blocks: Block[] }
  | { kind: "list"; ordered: boolean; items: { task: boolean | null; blocks: Block[] }[] }
  | { kind: "table"; head: string[]; rows: string[][] };

const LIST_ITEM = /^(\s*)([-*+]|\d+[.)])\s+(.*)$/;
const FENCE = /^\s*(```|~~~)\s*([\w+-]*)\s*$/;
const HEADING = /^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$/;
const RULE = /^\s{0,3}([-*_])(\s*\1){2,}\s*$/;
const TABLE_SEPARATOR = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;
// A line opening with a tag starts raw HTML, which runs to the next blank line.
const HTML_BLOCK = /^\s{0,3}<\/?[a-zA-Z!?]/;

function tableCells(line: string): string[] {
  return line.trim().replace(/^\|/, "").replace(/\|$/, "").split("|").map((cell) => cell.trim());
}

export function parseBlocks(source: string): Block[] {
  const lines = source.replace(/\r\n?/g, "\n").split("\n");
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (line.trim() === "") {
      i++;
      continue;
    }
    const fence = FENCE.exec(line);
    if (fence) {
      const body: string[] = [];
      i++;
      while (i < lines.length && !lines[i]!.trim().startsWith(fence[1]!)) body.push(lines[i++]!);
      i++;
      blocks.push({ kind: "code", language: fence[2] || null, text: body.join("\n") });
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ kind: "heading", level: heading[1]!.length, text: heading[2]! });
      i++;
      continue;
    }
    if (RULE.test(line)) {
      blocks.push({ kind: "rule" });
      i++;
      continue;
    }
    if (HTML_BLOCK.test(line)) {
      while (i < lines.length && lines[i]!.trim() !== "") i++;
      continue;
    }
    if (/^\s*>/.test(line)) {
      const quoted: string[] = [];
      while (i < lines.length && /^\s*>/.test(lines[i]!)) quoted.push(lines[i++]!.replace(/^\s*>\s?/, ""));
      blocks.push({ kind: "quote", blocks: parseBlocks(quoted.join("\n")) });
      continue;
    }
    if (line.includes("|") && i + 1 < lines.length && TABLE_SEPARATOR.test(lines[i + 1]!) && lines[i + 1]!.includes("-")) {
      const head = tableCells(line);
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && lines[i]!.includes("|") && lines[i]!.trim() !== "") rows.push(tableCells(lines[i++]!));
      blocks.push({ kind: "table", head, rows });
      continue;
    }
    const item = LIST_ITEM.exec(line);
    if (item) {
      const ordered = /\d/.test(item[2]!);
      const indent = item[1]!.length;
      const items: { task: boolean | null; blocks: Block[] }[] = [];
      while (i < lines.length) {
        const current = LIST_ITEM.exec(lines[i]!);
        if (!current || current[1]!.length !== indent || /\d/.test(current[2]!) !== ordered) break;
        const body = [current[3]!];
        i++;
        // Continuation and nested lines: indented deeper than the marker.
        while (i < lines.length && lines[i]!.trim() !== "" && (/^\s/.test(lines[i]!) && (lines[i]!.length - lines[i]!.trimStart().length) > indent)) {
          body.push(lines[i++]!.slice(indent + 2));
        }
        const task = /^\[([ xX])\]\s+/.exec(body[0]!);
        if (task) body[0] = body[0]!.slice(task[0].length);
        items.push({ task: task ? task[1] !== " " : null, blocks: parseBlocks(body.join("\n")) });
      }
      blocks.push({ kind: "list", ordered, items });
      continue;
    }
    const paragraph: string[] = [];
    while (
      i < lines.length &&
      lines[i]!.trim() !== "" &&
      !FENCE.test(lines[i]!) &&
      !HEADING.test(lines[i]!) &&
      !RULE.test(lines[i]!) &&
      !/^\s*>/.test(lines[i]!) &&
      !HTML_BLOCK.test(lines[i]!) &&
      !(paragraph.length > 0 && LIST_ITEM.test(lines[i]!))
    ) {
      paragraph.push(lines[i++]!);
    }
    blocks.push({ kind: "paragraph", text: paragraph.join("\n") });
  }
  return blocks;
}

/** Whether a link may be followed: an address of the schemes http, https or mailto. */
export function safeLink(href: string): string | null {
  try {
    const url = new URL(href);
    return ["http:", "https:", "mailto:"].includes(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

/** Whether an image may be shown: only the program's own release-note images. */
export function safeImage(src: string): boolean {
  return src.startsWith("/release-notes/") && !src.includes("\\") && !src.includes("..");
}

type Inline = string | VNode;

const INLINE =
  /(`+)([\s\S]*?[^`])\1(?!`)|!\[([^\]]*)\]\(\s*([^)\s]*)(?:\s+"[^"]*")?\s*\)|\[([^\]]+)\]\(\s*([^)\s]*)(?:\s+"[^"]*")?\s*\)|(\*\*|__)([\s\S]+?)\7|~~([\s\S]+?)~~|(\*|_)([\s\S]+?)\10|<\/?[a-zA-Z][^>]*>|( {2,}|\\)\n/;

function openLink(event: MouseEvent, href: string): void {
  event.preventDefault();
  openUrl(href).catch((error: unknown) => console.warn("Failed to open release note link:", error));
}

export function renderInline(text: string): Inline[] {
  const out: Inline[] = [];
  let rest = text;
  while (rest.length > 0) {
    const match = INLINE.exec(rest);
    if (!match) {
      out.push(rest);
      break;
    }
    if (match.index > 0) out.push(rest.slice(0, match.index));
    rest = rest.slice(match.index + match[0].length);
    const [, ticks, code, alt, src, label, href, strong, strongText, struck, em, emText, lineBreak] = match;
    if (ticks !== undefined) out.push(<code>{code!.trim()}</code>);
    else if (src !== undefined) {
      if (safeImage(src)) out.push(<img src={src} alt={alt ?? ""} />);
    } else if (label !== undefined) {
      const target = safeLink(href ?? "");
      out.push(
        target ? (
          <a href={target} onClick={(event) => openLink(event, target)}>
            {renderInline(label)}
          </a>
        ) : (
          <>{renderInline(label)}</>
        ),
      );
    } else if (strong !== undefined) out.push(<strong>{renderInline(strongText!)}</strong>);
    else if (struck !== undefined) out.push(<del>{renderInline(struck)}</del>);
    else if (em !== undefined) out.push(<em>{renderInline(emText!)}</em>);
    else if (lineBreak !== undefined) out.push(<br />);
    // Anything else is raw HTML: dropped.
  }
  return out;
}

function renderBlock(block: Block, key: number): VNode {
  switch (block.kind) {
    case "heading":
      // One heading element in three sizes; deeper levels read as the smallest.
      return (
        <h3 key={key} class={`md-heading md-heading-${Math.min(block.level, 3)}`}>
          {renderInline(block.text)}
        </h3>
      );
    case "paragraph":
      return <p key={key}>{renderInline(block.text)}</p>;
    case "code":
      return block.language ? (
        <pre key={key}>
          <code class={`language-${block.language}`}>{block.text}</code>
        </pre>
      ) : (
        <p key={key}>
          <code>{block.text}</code>
        </p>
      );
    case "rule":
      return <hr key={key} />;
    case "quote":
      return <blockquote key={key}>{block.blocks.map(renderBlock)}</blockquote>;
    case "list": {
      const items = block.items.map((item, index) => (
        <li key={index} class={item.task === null ? undefined : "md-task"}>
          {item.task !== null && <input type="checkbox" checked={item.task} disabled readOnly />}
          {unwrapSingleParagraph(item.blocks)}
        </li>
      ));
      return block.ordered ? <ol key={key}>{items}</ol> : <ul key={key}>{items}</ul>;
    }
    case "table":
      return (
        <table key={key}>
          <thead>
            <tr>
              {block.head.map((cell, index) => (
                <th key={index}>{renderInline(cell)}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {block.rows.map((row, index) => (
              <tr key={index}>
                {row.map((cell, column) => (
                  <td key={column}>{renderInline(cell)}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      );
  }
}

function unwrapSingleParagraph(blocks: Block[]): ComponentChildren {
  if (blocks.length === 1 && blocks[0]!.kind === "paragraph") return renderInline(blocks[0]!.text);
  return blocks.map(renderBlock);
}

export function Markdown({ source, class: className }: { source: string; class?: string }) {
  return <div class={`markdown${className ? ` ${className}` : ""}`}>{parseBlocks(source).map(renderBlock)}</div>;
}

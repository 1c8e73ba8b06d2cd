import { describe, expect, it } from "vitest";
import type { PhraseRecord } from "../../../shared/ipc/commands";
import { countFields, draftsEqual, fieldSegments, matchesQuery, normaliseDraft, orderPhrases, phraseLabel, rowAfterRemoval, triggerText } from "./phraseRules";

const phrase = (fields: Partial<PhraseRecord>): PhraseRecord => ({ id: 1, key: "", aliases: [], expansion: "", title: "", favorite: false, ...fields });

describe("field markers", () => {
  const sixty = "x".repeat(60);
  it.each([
    ["[ ]", ["[ ]"]],
    ["[]", []],
    ["[name](https://example.org)", []],
    [`[${sixty}]`, [`[${sixty}]`]],
    [`[${sixty}x]`, []],
    ["[a\nb]", []],
    ["[a [b]", ["[b]"]],
    ["***", ["***"]],
    ["****", []],
    ["**", []],
    ["Dear [name], see *** and [date].", ["[name]", "***", "[date]"]],
    ["[unclosed", []],
  ])("%j has the fields %j", (text, fields) => {
    const segments = fieldSegments(text);
    expect(segments.filter((s) => s.field).map((s) => s.text)).toEqual(fields);
    expect(countFields(text)).toBe(fields.length);
    // Nothing is lost or repeated: the pieces spell the text again.
    expect(segments.map((s) => s.text).join("")).toBe(text);
  });
});

describe("label and trigger text", () => {
  it.each([
    [{ title: "  Follow-up  ", expansion: "x" }, "Follow-up"],
    [{ title: " ", expansion: "\n  \n  Second line is first  \nthird" }, "Second line is first"],
    [{ title: "", expansion: "" }, ""],
    [{ title: "a".repeat(80), expansion: "" }, "a".repeat(80)],
    [{ title: "a".repeat(81), expansion: "" }, `${"a".repeat(79)}…`],
  ])("the label of %j is %j", (fields, label) => {
    expect(phraseLabel(phrase(fields))).toBe(label);
  });

  it.each([
    [{ key: "fu", aliases: ["insert follow up"] }, ".fu"],
    [{ key: "", aliases: ["insert follow up", "other"] }, "“insert follow up”"],
    [{ key: "", aliases: [] }, ""],
  ])("the trigger text of %j is %j", (fields, text) => {
    expect(triggerText(phrase(fields))).toBe(text);
  });
});

describe("drafts", () => {
  it("are checked and stored without leading dots, blank spoken triggers or padding around the title", () => {
    expect(normaliseDraft({ title: "  T ", key: " ..fu ", aliasesText: " a ,, b,  ", expansion: " text " })).toEqual({
      key: "fu",
      aliases: ["a", "b"],
      expansion: " text ",
      title: "T",
    });
  });

  it.each([
    [{ key: ".fu", aliasesText: "a, b" }, { key: "fu", aliasesText: "a,b" }, true],
    [{ aliasesText: "a, b" }, { aliasesText: "b, a" }, false],
    [{ expansion: "x" }, { expansion: "x " }, false],
    [{ title: "t " }, { title: " t" }, true],
  ])("%j and %j are equal: %s", (a, b, equal) => {
    const empty = { title: "", key: "", aliasesText: "", expansion: "" };
    expect(draftsEqual({ ...empty, ...a }, { ...empty, ...b })).toBe(equal);
  });
});

describe("library order and search", () => {
  it("puts favourites first and keeps the library order within each part", () => {
    const list = [1, 2, 3, 4].map((id) => phrase({ id, favorite: id % 2 === 0 }));
    expect(orderPhrases(list).map((p) => p.id)).toEqual([2, 4, 1, 3]);
  });

  const library = phrase({ key: "hpi", aliases: ["insert history"], title: "Café note", expansion: "Patient reports ﬁne [symptom]" });
  it.each([
    ["", true],
    [".hpi", true],
    ["HISTORY patient", true],
    ["history missing", false],
    ["cafe", true],
    ["CAFÉ", true],
    ["fine", true],
    ["  symptom  ", true],
  ])("the query %j finds the phrase: %s", (query, found) => {
    expect(matchesQuery(library, query, "en")).toBe(found);
  });

  it("lower-cases by the interface language's rules", () => {
    const turkish = phrase({ title: "İlaç" });
    expect(matchesQuery(turkish, "ilaç", "tr")).toBe(true);
  });
});

describe("the focus after a row is removed", () => {
  it.each([
    [["a", "b", "c"], "b", "c"],
    [["a", "b", "c"], "a", "b"],
    [["a", "b", "c"], "c", "b"],
    [["a"], "a", null],
    [["a", "b"], "x", null],
    [[], "a", null],
  ])("in %j, after %j goes: %j", (rows, removed, next) => {
    expect(rowAfterRemoval(rows, removed)).toBe(next);
  });
});

import { readFileSync } from "node:fs";
import { expect, it } from "vitest";
import { pageBrand } from "./brand";

// The program's own brand record, whose values the pages repeat.
function nativeBrand(): Record<string, unknown> {
  const source = readFileSync(new URL("../../../src/brand/brand_text.cpp", import.meta.url), "utf8");
  const text = /kBrandText = R"json\(([\s\S]*?)\)json"/.exec(source)?.[1];
  if (!text) throw new Error("no brand text in brand_text.cpp");
  return JSON.parse(text) as Record<string, unknown>;
}

it("the pages' brand repeats the program's brand record", () => {
  const native = nativeBrand();
  expect(pageBrand).toEqual({
    id: native.id,
    name: native.name,
    packExtension: native.packExtension,
    urls: native.urls,
    supportEmail: native.supportEmail,
    defaults: native.defaults,
  });
});

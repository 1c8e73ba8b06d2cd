import { describe, expect, it } from "vitest";
import { canFetchModels, currentProviderId, modelOptions, promptEdited } from "./postProcessRules";

const provider = (id: string, base_url = "") => ({ id, label: id, base_url, allow_base_url_edit: id === "custom", models_endpoint: null, supports_structured_output: false });

describe("post-processing rules", () => {
  it.each([
    [{ post_process_provider_id: "groq", post_process_providers: [provider("openai"), provider("groq")] }, "groq"],
    [{ post_process_provider_id: "", post_process_providers: [provider("anthropic"), provider("groq")] }, "anthropic"],
    [{ post_process_provider_id: "", post_process_providers: [] }, "openai"],
    [null, "openai"],
  ])("the current provider of %j is %s", (settings, id) => {
    expect(currentProviderId(settings)).toBe(id);
  });

  it.each([
    [provider("openai"), "sk-1", true],
    [provider("openai"), "  ", false],
    [provider("custom", "http://localhost:8080/v1"), "", true],
    [provider("custom", ""), "", false],
    [provider("openrouter", "https://openrouter.ai/api/v1"), "", false],
  ])("models of %j with key %j can be fetched: %s", (p, key, can) => {
    expect(canFetchModels(p, key)).toBe(can);
  });

  it.each([
    [["gpt-4o", "gpt-4o-mini", "o3"], "", ["gpt-4o", "gpt-4o-mini", "o3"]],
    [["gpt-4o", "gpt-4o-mini", "o3"], "MINI", ["Use “MINI”", "gpt-4o-mini"]],
    [["gpt-4o", "gpt-4o-mini"], "gpt-4o", ["gpt-4o", "gpt-4o-mini"]],
    [[], " llama3 ", ["Use “llama3”"]],
  ])("with %j fetched, typing %j offers %j", (fetched, typed, labels) => {
    expect(modelOptions(fetched, typed).map((option) => option.label)).toEqual(labels);
  });

  it("offers an update only for a changed name or text", () => {
    const prompt = { id: "p", name: "Tidy", prompt: "Fix ${output}" };
    expect(promptEdited(prompt, "Tidy", "Fix ${output}")).toBe(false);
    expect(promptEdited(prompt, "Tidy ", "Fix ${output}")).toBe(true);
    expect(promptEdited(prompt, "Tidy", "Fix: ${output}")).toBe(true);
  });
});

// The post-processing page's pure rules: which provider is current, when its
// models can be fetched, what the model field offers, and whether a prompt
// was edited.
import type { AppSettings, LLMPrompt, PostProcessProvider } from "../../../shared/ipc/commands";

type ProviderSettings = Pick<AppSettings, "post_process_provider_id" | "post_process_providers">;

/** The stored provider, else the first offered, else "openai". */
export function currentProviderId(settings: ProviderSettings | null): string {
  return settings?.post_process_provider_id || settings?.post_process_providers[0]?.id || "openai";
}

/** A provider's models can be listed once it has a key; the custom one also by its address alone. */
export function canFetchModels(provider: Pick<PostProcessProvider, "id" | "base_url">, apiKey: string): boolean {
  if (apiKey.trim() !== "") return true;
  return provider.id === "custom" && provider.base_url.trim() !== "";
}

export type ModelOption = { value: string; label: string };

/** The fetched models that hold the typed text, and the typed name itself when it is not one of them. */
export function modelOptions(fetched: readonly string[], typed: string): ModelOption[] {
  const query = typed.trim();
  const lower = query.toLowerCase();
  const matching = fetched.filter((model) => model.toLowerCase().includes(lower)).map((model) => ({ value: model, label: model }));
  if (query !== "" && !fetched.includes(query)) matching.unshift({ value: query, label: `Use “${query}”` });
  return matching;
}

/** Whether the name or text shown differ from the stored prompt (an update is offered only then). */
export function promptEdited(prompt: LLMPrompt, name: string, text: string): boolean {
  return prompt.name !== name || prompt.prompt !== text;
}

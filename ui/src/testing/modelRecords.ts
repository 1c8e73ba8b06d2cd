// Test support: a model record with every field filled, changed where a test says.
import type { ModelInfo } from "../shared/ipc/commands";

export function model(id: string, fields: Partial<ModelInfo> = {}): ModelInfo {
  return {
    id,
    name: id,
    description: "",
    filename: `${id}.gguf`,
    source: { HuggingFace: { repo_id: `org/${id}`, revision: "main" } },
    size_mb: 100,
    is_downloaded: false,
    is_downloading: false,
    partial_size: 0,
    is_directory: false,
    engine_type: "TranscribeCpp",
    accuracy_score: 0,
    speed_score: 0,
    supports_translation: false,
    is_recommended: false,
    supported_languages: ["en"],
    supports_language_selection: false,
    is_custom: false,
    is_bundled: false,
    supports_streaming: false,
    supports_language_detection: false,
    ...fields,
  };
}

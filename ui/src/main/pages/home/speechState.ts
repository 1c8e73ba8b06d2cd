// The speech status as Home reads it: whether the current model is there,
// loading, failed or ready, followed through the program's model events.
import { useEffect, useState } from "preact/hooks";
import { commands } from "../../../shared/ipc/commands";
import { listen, type UnlistenFn } from "../../../shared/ipc/core";
import { kindAfter, type SpeechKind } from "./homeRules";

export type HomeSpeech = { kind: SpeechKind; percent: number | null; modelName: string | null };

export function useHomeSpeech(): HomeSpeech | null {
  const [speech, setSpeech] = useState<HomeSpeech | null>(null);
  useEffect(() => {
    let latest = 0;
    const read = async () => {
      const request = ++latest;
      const settle = (next: HomeSpeech) => request === latest && setSpeech(next);
      try {
        const id = await commands.getCurrentModel();
        if (id.status === "error" || !id.data) return settle({ kind: "missing", percent: null, modelName: null });
        const info = await commands.getModelInfo(id.data);
        const model = info.status === "ok" ? info.data : null;
        if (!model) return settle({ kind: "missing", percent: null, modelName: null });
        if (model.is_downloading) {
          const percent = model.size_mb > 0 ? Math.min(100, Math.round((model.partial_size / (model.size_mb * 1024 * 1024)) * 100)) : 0;
          return settle({ kind: "downloading", percent, modelName: model.name });
        }
        if (!model.is_downloaded) return settle({ kind: "missing", percent: null, modelName: model.name });
        const loading = await commands.isModelLoading();
        settle({ kind: loading.status === "ok" && loading.data ? "loading" : "ready", percent: null, modelName: model.name });
      } catch (error) {
        console.warn("Home: failed to read the speech status:", error);
      }
    };
    void read();
    const registrations: Promise<UnlistenFn>[] = [
      listen("model-state-changed", (event) => {
        const kind = kindAfter(event.payload);
        if (kind === null) return void read();
        latest++;
        setSpeech((now) => ({ kind, percent: null, modelName: event.payload.model_name || now?.modelName || null }));
      }),
      listen("model-download-complete", () => void read()),
      listen("model-download-progress", (event) => {
        latest++;
        const percent = Math.max(0, Math.min(100, Math.round(event.payload.percentage)));
        setSpeech((now) => (now?.kind === "missing" || now?.kind === "downloading" ? { ...now, kind: "downloading", percent } : now));
      }),
    ];
    for (const registration of registrations) registration.catch((error: unknown) => console.warn("Failed to listen:", error));
    return () => {
      latest = -1;
      for (const registration of registrations) void registration.then((stop) => stop(), () => {});
    };
  }, []);
  return speech;
}

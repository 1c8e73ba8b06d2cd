#!/usr/bin/python3
"""Checks the compiled-in model data against what it must hold.

catalog.json: size and line ends, the 64 ids in order, the id and file naming,
the file layouts, default quants, licences, architectures, languages,
capabilities, scores, ranks, the licence filter's outcome and the values of
the ranked and curated entries. bundled_model.json: size, line ends, key order
and the default model's facts. Prints every problem and exits 1, or exits 0.

Usage: check_model_data.py [data folder]
"""
import collections
import json
import pathlib
import re
import sys

ORG = "brisko-computer"
DEFAULT_REPO = f"{ORG}/parakeet-unified-en-0.6b-gguf"
IDS = [f"{ORG}/{name}-gguf" for name in """
parakeet-unified-en-0.6b nemotron-3.5-asr-streaming-0.6b canary-180m-flash cohere-transcribe-03-2026 whisper-medium
Voxtral-Mini-4B-Realtime-2602 parakeet-tdt-0.6b-v3 parakeet-tdt-0.6b-v2 Qwen3-ASR-0.6B Fun-ASR-MLT-Nano-2512
canary-1b-flash canary-1b-v2 canary-qwen-2.5b Fun-ASR-Nano-2512 gigaam-v3-ctc gigaam-v3-e2e-ctc gigaam-v3-rnnt
gigaam-v3-e2e-rnnt granite-speech-4.1-2b-nar granite-4.0-1b-speech granite-speech-4.1-2b granite-speech-4.1-2b-plus
medasr moonshine-tiny moonshine-streaming-tiny moonshine-tiny-vi moonshine-tiny-uk moonshine-tiny-ko moonshine-tiny-zh
moonshine-tiny-ar moonshine-tiny-ja moonshine-base moonshine-base-ar moonshine-base-ko moonshine-base-uk
moonshine-base-ja moonshine-base-vi moonshine-base-zh moonshine-streaming-small moonshine-streaming-medium
nemotron-speech-streaming-en-0.6b parakeet-tdt_ctc-110m parakeet-ctc-0.6b parakeet-rnnt-0.6b parakeet-ctc-1.1b
parakeet-tdt-1.1b parakeet-rnnt-1.1b parakeet-tdt_ctc-1.1b Qwen3-ASR-1.7B SenseVoiceSmall Voxtral-Mini-3B-2507
Voxtral-Small-24B-2507 whisper-tiny whisper-tiny.en whisper-base whisper-base.en whisper-small.en whisper-small
whisper-medium.en whisper-large-v3-turbo whisper-large-v3 whisper-large whisper-large-v2 Breeze-ASR-25""".split()]
DROPPED = [f"{ORG}/{name}-gguf" for name in """
nemotron-3.5-asr-streaming-0.6b Fun-ASR-MLT-Nano-2512 Fun-ASR-Nano-2512 medasr moonshine-tiny-vi moonshine-tiny-uk
moonshine-tiny-ko moonshine-tiny-zh moonshine-tiny-ar moonshine-tiny-ja moonshine-base-ar moonshine-base-ko
moonshine-base-uk moonshine-base-ja moonshine-base-vi moonshine-base-zh nemotron-speech-streaming-en-0.6b
SenseVoiceSmall""".split()]
LAYOUTS = {
    ("Q4_K_M", "Q5_K_M", "Q6_K", "Q8_0", "F16", "F32"): 31,
    ("Q4_K_M", "Q5_K_M", "Q6_K", "Q8_0", "BF16", "F16"): 14,
    ("Q8_0", "F16", "F32"): 17,
    ("Q4_K_M", "Q5_K_M", "Q6_K", "Q8_0", "F16"): 2,
}
LICENCES = {"apache-2.0": 22, "cc-by-4.0": 13, "moonshine-community-license": 12, "mit": 10,
            "nvidia-open-model-license": 2, "funasr-model-license-v1.1": 2, "openmdw-1.1": 1,
            "health-ai-developer-foundations": 1, "model-license": 1}
ARCHITECTURES = {"moonshine": 14, "whisper": 13, "parakeet": 12, "gigaam": 4, "canary": 3, "granite_speech": 3,
                 "moonshine_streaming": 3, "qwen3_asr": 2, "funasr_nano": 2, "voxtral": 2, "cohere_asr": 1,
                 "voxtral_realtime": 1, "canary_qwen": 1, "granite_speech_nar": 1, "medasr": 1, "sensevoice": 1}
# id: name, architecture, licence, language count, (streaming, translate, lang_detect), speed, accuracy,
# default quant, recommended, rank, description
RANKED = [
    ("parakeet-unified-en-0.6b", "Parakeet Unified EN 0.6B", "parakeet", "nvidia-open-model-license", 1, (1, 0, 0), 79, 90,
     "Q8_0", True, 1, "Fast, accurate live English transcription"),
    ("nemotron-3.5-asr-streaming-0.6b", "Nemotron Streaming 3.5", "parakeet", "openmdw-1.1", 28, (1, 0, 1), 84, 82, "Q8_0",
     True, 2, "Live multilingual transcription across 28 languages"),
    ("canary-180m-flash", "Canary 180M Flash", "canary", "cc-by-4.0", 4, (0, 1, 0), 98, 88, "Q8_0", True, 3,
     "Tiny and instant, runs well on any hardware"),
    ("cohere-transcribe-03-2026", "Cohere Transcribe", "cohere_asr", "apache-2.0", 14, (0, 0, 0), 63, 92, "Q5_K_M", True,
     4, "Highest accuracy, 14 languages, slower"),
    ("whisper-medium", "Whisper Medium", "whisper", "apache-2.0", 99, (0, 1, 1), 42, 84, "Q8_0", True, 5,
     "Broadest language, but may run a bit slow"),
    ("Voxtral-Mini-4B-Realtime-2602", "Voxtral Mini 4B Realtime", "voxtral_realtime", "apache-2.0", 13, (1, 0, 1), 11, 87,
     "Q5_K_M", False, 6, "Live multilingual, excellent on powerful machines"),
    ("parakeet-tdt-0.6b-v3", "Parakeet TDT 0.6B v3", "parakeet", "cc-by-4.0", 25, (0, 0, 1), 79, 88, "Q8_0", False, 7,
     "Fast and accurate. Supports 25 European languages"),
    ("parakeet-tdt-0.6b-v2", "Parakeet TDT 0.6B v2", "parakeet", "cc-by-4.0", 1, (0, 0, 0), 85, 89, "Q8_0", False, 8,
     "English only. The best model for English speakers"),
    ("Qwen3-ASR-0.6B", "Qwen3-ASR 0.6B", "qwen3_asr", "apache-2.0", 30, (0, 0, 1), 63, 87, "Q8_0", False, 9,
     "Excellent multilingual model"),
    ("Fun-ASR-MLT-Nano-2512", "Fun-ASR Nano Multilingual", "funasr_nano", "funasr-model-license-v1.1", 31, (0, 0, 0), 68,
     89, "Q8_0", False, 10, "A tiny multilingual model"),
]
CURATED = [
    ("moonshine-streaming-tiny", "Moonshine Streaming Tiny", "moonshine_streaming", "mit", 1, (1, 0, 0), 100, 74, "Q8_0",
     "English speech-to-text with streaming."),
    ("moonshine-streaming-small", "Moonshine Streaming Small", "moonshine_streaming", "mit", 1, (1, 0, 0), 95, 84, "Q8_0",
     "English speech-to-text with streaming."),
    ("moonshine-streaming-medium", "Moonshine Streaming Medium", "moonshine_streaming", "mit", 1, (1, 0, 0), 83, 87,
     "Q8_0", "English speech-to-text with streaming."),
    ("whisper-small", "Whisper Small", "whisper", "apache-2.0", 99, (0, 1, 1), 78, 80, "Q8_0",
     "99-language speech-to-text with translation, auto language detection, segment-level timestamps."),
    ("whisper-large-v3-turbo", "Whisper Large v3 Turbo", "whisper", "mit", 100, (0, 1, 1), 35, 87, "Q8_0",
     "100-language speech-to-text with translation, auto language detection, segment-level timestamps."),
    ("whisper-large-v3", "Whisper Large v3", "whisper", "apache-2.0", 100, (0, 1, 1), 23, 89, "Q5_K_M",
     "100-language speech-to-text with translation, auto language detection, segment-level timestamps."),
]
DEFAULT_SIZES = [("Q4_K_M", 477274496), ("Q5_K_M", 540795264), ("Q6_K", 602191232), ("Q8_0", 731357568),
                 ("F16", 1239114240), ("F32", 2473323520)]
KEYS = ["id", "slug", "name", "description", "family", "architecture", "parameters", "languages", "language_count",
        "capabilities", "speed_score", "accuracy_score", "files", "default_quant", "recommended_rank", "recommended",
        "base_model", "license", "revision"]


def offered(licence, repo_id):
    folded = licence.strip().lower()
    if folded in ("mit", "cc-by-4.0", "apache-2.0"):
        return True
    return folded == "nvidia-open-model-license" and repo_id == DEFAULT_REPO


def check(data):
    problems = []

    def expect(condition, message):
        if not condition:
            problems.append(message)

    expect(len(data) == 107439, f"size is {len(data)} bytes, not 107439")
    expect(data.endswith(b"}\r\n"), "the text must end with the closing brace and one CR LF")
    expect(b"\n" not in data.replace(b"\r\n", b""), "every line must end in CR LF")
    doc = json.loads(data)
    expect(doc.get("catalog_version") == 1, "catalog_version must be 1")
    expect(doc.get("generated_at") == "2026-07-01T13:30:59+00:00", "generated_at differs")
    models = doc["models"]
    expect([m["id"] for m in models] == IDS, "the 64 ids are not the listed ones in order")
    expect(len({m["name"] for m in models}) == 64, "names must be unique")

    layouts, quants, licences, archs = (collections.Counter() for _ in range(4))
    single, streaming, translate, detect, recommended, ranked = 0, 0, 0, 0, 0, []
    sizes = []
    for m in models:
        rid = m["id"]
        expect(list(m) == KEYS, f"{rid}: keys are not the 19 in order")
        repo = rid[len(ORG) + 1:]
        expect(rid.startswith(ORG + "/") and repo.endswith("-gguf"), f"{rid}: id form")
        stem = repo[:-len("-gguf")]
        for f in m["files"]:
            expect(f["filename"] == f"{stem}-{f['quant']}.gguf", f"{rid}: file name {f['filename']}")
            expect(isinstance(f["size_bytes"], int) and f["size_bytes"] > 0, f"{rid}: size")
            sizes.append(f["size_bytes"])
        layouts[tuple(f["quant"] for f in m["files"])] += 1
        quants[m["default_quant"]] += 1
        expect(m["default_quant"] in [f["quant"] for f in m["files"]], f"{rid}: default quant names no file")
        licences[m["license"]] += 1
        archs[m["architecture"]] += 1
        langs = m["languages"]
        expect(1 <= len(langs) <= 100 and len(set(langs)) == len(langs), f"{rid}: language list")
        expect(m["language_count"] == len(langs), f"{rid}: language_count")
        for code in langs:
            expect(len(code) == 2 or code in ("haw", "yue", "fil"), f"{rid}: language code {code}")
        single += len(langs) == 1
        caps = m["capabilities"]
        streaming += caps["streaming"]
        translate += caps["translate"]
        detect += caps["lang_detect"]
        expect(caps["timestamps"] in ("token", "segment", "word", "none"), f"{rid}: timestamps")
        for key, low, high in (("speed_score", 10, 100), ("accuracy_score", 17, 92)):
            expect(isinstance(m[key], int) and low <= m[key] <= high, f"{rid}: {key}")
        recommended += m["recommended"] is True
        if m["recommended_rank"] is not None:
            ranked.append((m["recommended_rank"], rid))
        expect(isinstance(m["base_model"], str) and "/" in m["base_model"], f"{rid}: base_model")
        expect(re.fullmatch(r"[0-9a-f]{40}", m["revision"]) is not None, f"{rid}: revision")
        if m["architecture"] in ("moonshine", "moonshine_streaming"):
            expect(tuple(f["quant"] for f in m["files"]) == ("Q8_0", "F16", "F32"), f"{rid}: moonshine layout")

    expect(dict(layouts) == LAYOUTS, f"file layouts {dict(layouts)}")
    expect(dict(quants) == {"Q8_0": 44, "Q5_K_M": 20}, f"default quants {dict(quants)}")
    expect(dict(licences) == LICENCES, f"licences {dict(licences)}")
    expect(dict(archs) == ARCHITECTURES, f"architectures {dict(archs)}")
    expect(min(sizes) == 35466912 and max(sizes) == 48548098528, f"sizes run {min(sizes)} to {max(sizes)}")
    expect(single == 37, f"{single} single-language entries, not 37")
    expect((streaming, translate, detect) == (7, 16, 17), f"capabilities {streaming}/{translate}/{detect}")
    expect(min(m["speed_score"] for m in models) == 10 and max(m["speed_score"] for m in models) == 100, "speed range")
    expect(min(m["accuracy_score"] for m in models) == 17 and max(m["accuracy_score"] for m in models) == 92,
           "accuracy range")
    expect(recommended == 5, f"{recommended} recommended entries, not 5")
    expect(sorted(ranked) == [(i + 1, IDS[i]) for i in range(10)], "ranks must be 1 to 10 on the first ten entries")
    all_languages = {code for m in models for code in m["languages"]}
    expect({"haw", "yue", "fil"} <= all_languages, "haw, yue and fil must occur")

    kept = [m["id"] for m in models if offered(m["license"], m["id"])]
    expect(len(kept) == 46, f"{len(kept)} entries pass the licence filter, not 46")
    expect([m["id"] for m in models if m["id"] not in kept] == DROPPED, "the dropped entries differ")

    by_id = {m["id"]: m for m in models}
    for (repo, name, arch, licence, count, caps, speed, accuracy, quant, rec, rank, description) in RANKED:
        m = by_id[f"{ORG}/{repo}-gguf"]
        got = (m["name"], m["architecture"], m["license"], len(m["languages"]),
               (int(m["capabilities"]["streaming"]), int(m["capabilities"]["translate"]),
                int(m["capabilities"]["lang_detect"])), m["speed_score"], m["accuracy_score"], m["default_quant"],
               m["recommended"], m["recommended_rank"], m["description"])
        expect(got == (name, arch, licence, count, caps, speed, accuracy, quant, rec, rank, description),
               f"{repo}: ranked values {got}")
    for (repo, name, arch, licence, count, caps, speed, accuracy, quant, description) in CURATED:
        m = by_id[f"{ORG}/{repo}-gguf"]
        got = (m["name"], m["architecture"], m["license"], len(m["languages"]),
               (int(m["capabilities"]["streaming"]), int(m["capabilities"]["translate"]),
                int(m["capabilities"]["lang_detect"])), m["speed_score"], m["accuracy_score"], m["default_quant"],
               m["recommended"], m["recommended_rank"], m["description"])
        expect(got == (name, arch, licence, count, caps, speed, accuracy, quant, False, None, description),
               f"{repo}: curated values {got}")
    first = models[0]
    expect(first["languages"] == ["en"] and first["base_model"] == "nvidia/parakeet-unified-en-0.6b",
           "the default model's languages or base model")
    expect([(f["quant"], f["size_bytes"]) for f in first["files"]] == DEFAULT_SIZES, "the default model's files")
    return problems


BUNDLED_KEYS = ["_comment", "repo_id", "revision", "filename", "size_bytes", "sha256", "license", "license_url",
                "extra_files"]
EXTRA_KEYS = ["filename", "dest", "size_bytes", "git_blob_sha1", "sha256"]


def check_bundled(data):
    problems = []

    def expect(condition, message):
        if not condition:
            problems.append(message)

    expect(len(data) == 1455, f"size is {len(data)} bytes, not 1455")
    expect(data.endswith(b"}\r\n") and b"\n" not in data.replace(b"\r\n", b""), "every line must end in CR LF")
    doc = json.loads(data)
    expect(list(doc) == BUNDLED_KEYS, f"keys {list(doc)}")
    expect(doc["repo_id"] == DEFAULT_REPO, "repo_id")
    expect(doc["filename"] == "parakeet-unified-en-0.6b-Q8_0.gguf", "filename")
    expect(doc["size_bytes"] == 731357568, "size_bytes")
    expect(doc["license"] == "nvidia-open-model-license", "license")
    expect(re.fullmatch(r"[0-9a-f]{40}", doc["revision"]) is not None, "revision form")
    expect(re.fullmatch(r"[0-9a-f]{64}", doc["sha256"]) is not None, "sha256 form")
    extras = doc["extra_files"]
    expect([e["filename"] for e in extras] == ["LICENSE", "NOTICE"], "extra files")
    expect([e["dest"] for e in extras] == ["parakeet-unified-en-0.6b.LICENSE.txt", "parakeet-unified-en-0.6b.NOTICE.txt"],
           "extra file names on disk")
    expect([e["size_bytes"] for e in extras] == [10597, 472], "extra file sizes")
    for e in extras:
        expect(list(e) == EXTRA_KEYS, f"extra file keys {list(e)}")
        expect(re.fullmatch(r"[0-9a-f]{40}", e["git_blob_sha1"]) is not None, "git_blob_sha1 form")
        expect(re.fullmatch(r"[0-9a-f]{64}", e["sha256"]) is not None, "extra sha256 form")
    return problems


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else (
        pathlib.Path(__file__).resolve().parents[2] / "src/models/data")
    failed = False
    for name, checker in (("catalog.json", check), ("bundled_model.json", check_bundled)):
        for problem in checker((folder / name).read_bytes()):
            print(f"{folder / name}: {problem}")
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes src/models/data/catalog.json, the compiled-in model catalog.

The catalog lists 64 GGUF repositories of the model hub. Values that could not
be taken from the hub here are made up in a stated way and are placeholders:
the revisions are the first 40 hexadecimal digits of SHA-1("placeholder
revision " + repository id); the file sizes follow from a parameter count and
bits per weight, except where exact sizes are known (the default model's files,
the smallest and the largest file). Run tools/catalog/check_model_data.py after
any change; the text must stay byte-exact (its size is checked).

Usage: make_catalog.py [output]
"""
import hashlib
import json
import pathlib
import re
import sys

ORG = "brisko-computer"

W100 = ("en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr bg lt la "
        "mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc ka be "
        "tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su yue").split()
W99 = W100[:-1]
E25 = "bg hr cs da nl en et fi fr de el hu it lv lt mt pl pt ro sk sl es sv ru uk".split()
C14 = "en fr de it es pt el nl pl zh ja ko vi ar".split()
NEMOTRON28 = E25 + ["zh", "ja", "ko"]
VOXTRAL_RT13 = "en fr de es it pt nl hi ar ru zh ja ko".split()
VOXTRAL8 = "en es fr pt hi de nl it".split()
QWEN30 = ("zh en yue ar de fr es pt id it ko ru th vi ja tr hi ms nl sv da fi pl cs fil fa el hu mk ro").split()
FUNASR_MLT31 = ("zh en yue ja ko vi id th ms ar hi de fr es pt it ru nl pl tr sv da fi no cs el hu ro bg hr uk").split()
GRANITE5 = "en fr de es pt".split()
GRANITE6 = GRANITE5 + ["ja"]
EN = ["en"]

LAYOUTS = {
    "A": ["Q4_K_M", "Q5_K_M", "Q6_K", "Q8_0", "F16", "F32"],
    "B": ["Q4_K_M", "Q5_K_M", "Q6_K", "Q8_0", "BF16", "F16"],
    "C": ["Q8_0", "F16", "F32"],
    "D": ["Q4_K_M", "Q5_K_M", "Q6_K", "Q8_0", "F16"],
}
BITS = {"Q4_K_M": 4.85, "Q5_K_M": 5.69, "Q6_K": 6.56, "Q8_0": 8.5, "F16": 16.0, "BF16": 16.0, "F32": 32.0}
EXACT_SIZES = {
    "parakeet-unified-en-0.6b": {"Q4_K_M": 477274496, "Q5_K_M": 540795264, "Q6_K": 602191232,
                                 "Q8_0": 731357568, "F16": 1239114240, "F32": 2473323520},
    "moonshine-tiny": {"Q8_0": 35466912},
    "Voxtral-Small-24B-2507": {"BF16": 48548098528, "F16": 48548098528},
}
TIMESTAMPS = {"whisper": "segment", "parakeet": "word", "canary": "word", "gigaam": "word", "moonshine": "none",
              "moonshine_streaming": "token", "voxtral": "segment", "voxtral_realtime": "token",
              "qwen3_asr": "segment", "funasr_nano": "segment", "granite_speech": "segment",
              "granite_speech_nar": "segment", "cohere_asr": "segment", "canary_qwen": "segment",
              "medasr": "word", "sensevoice": "token"}
FAMILY = {"moonshine_streaming": "moonshine", "voxtral_realtime": "voxtral", "granite_speech_nar": "granite",
          "granite_speech": "granite", "canary_qwen": "canary", "cohere_asr": "cohere", "qwen3_asr": "qwen3",
          "funasr_nano": "funasr"}

# repository name, display name, description, architecture, parameters (billions), languages,
# (streaming, translate, lang_detect), speed, accuracy, layout, default quant, rank, recommended,
# base model, licence
E = [
    ("parakeet-unified-en-0.6b", "Parakeet Unified EN 0.6B", "Fast, accurate live English transcription", "parakeet", 0.6, EN,
     (1, 0, 0), 79, 90, "A", "Q8_0", 1, True, "nvidia/parakeet-unified-en-0.6b", "nvidia-open-model-license"),
    ("nemotron-3.5-asr-streaming-0.6b", "Nemotron Streaming 3.5", "Live multilingual transcription across 28 languages",
     "parakeet", 0.6, NEMOTRON28, (1, 0, 1), 84, 82, "A", "Q8_0", 2, True, "nvidia/nemotron-3.5-asr-streaming-0.6b", "openmdw-1.1"),
    ("canary-180m-flash", "Canary 180M Flash", "Tiny and instant, runs well on any hardware", "canary", 0.18,
     ["en", "de", "es", "fr"], (0, 1, 0), 98, 88, "A", "Q8_0", 3, True, "nvidia/canary-180m-flash", "cc-by-4.0"),
    ("cohere-transcribe-03-2026", "Cohere Transcribe", "Highest accuracy, 14 languages, slower", "cohere_asr", 2.0, C14,
     (0, 0, 0), 63, 92, "B", "Q5_K_M", 4, True, "CohereLabs/cohere-transcribe-03-2026", "apache-2.0"),
    ("whisper-medium", "Whisper Medium", "Broadest language, but may run a bit slow", "whisper", 0.769, W99,
     (0, 1, 1), 42, 84, "A", "Q8_0", 5, True, "openai/whisper-medium", "apache-2.0"),
    ("Voxtral-Mini-4B-Realtime-2602", "Voxtral Mini 4B Realtime", "Live multilingual, excellent on powerful machines",
     "voxtral_realtime", 4.4, VOXTRAL_RT13, (1, 0, 1), 11, 87, "B", "Q5_K_M", 6, False,
     "mistralai/Voxtral-Mini-4B-Realtime-2602", "apache-2.0"),
    ("parakeet-tdt-0.6b-v3", "Parakeet TDT 0.6B v3", "Fast and accurate. Supports 25 European languages", "parakeet", 0.6,
     E25, (0, 0, 1), 79, 88, "A", "Q8_0", 7, False, "nvidia/parakeet-tdt-0.6b-v3", "cc-by-4.0"),
    ("parakeet-tdt-0.6b-v2", "Parakeet TDT 0.6B v2", "English only. The best model for English speakers", "parakeet", 0.6,
     EN, (0, 0, 0), 85, 89, "A", "Q8_0", 8, False, "nvidia/parakeet-tdt-0.6b-v2", "cc-by-4.0"),
    ("Qwen3-ASR-0.6B", "Qwen3-ASR 0.6B", "Excellent multilingual model", "qwen3_asr", 0.9, QWEN30, (0, 0, 1), 63, 87, "B",
     "Q8_0", 9, False, "Qwen/Qwen3-ASR-0.6B", "apache-2.0"),
    ("Fun-ASR-MLT-Nano-2512", "Fun-ASR Nano Multilingual", "A tiny multilingual model", "funasr_nano", 0.8, FUNASR_MLT31,
     (0, 0, 0), 68, 89, "B", "Q8_0", 10, False, "FunAudioLLM/Fun-ASR-MLT-Nano-2512", "funasr-model-license-v1.1"),
    ("canary-1b-flash", "Canary 1B Flash", "Fast four-language model with translation", "canary", 0.88,
     ["en", "de", "es", "fr"], (0, 1, 0), 80, 89, "A", "Q5_K_M", None, False, "nvidia/canary-1b-flash", "cc-by-4.0"),
    ("canary-1b-v2", "Canary 1B v2", "Accurate in 25 European languages, with translation", "canary", 0.98, E25,
     (0, 1, 0), 70, 88, "A", "Q5_K_M", None, False, "nvidia/canary-1b-v2", "cc-by-4.0"),
    ("canary-qwen-2.5b", "Canary Qwen 2.5B", "Very accurate English with a language-model decoder", "canary_qwen", 2.5,
     EN, (0, 0, 0), 30, 91, "B", "Q5_K_M", None, False, "nvidia/canary-qwen-2.5b", "cc-by-4.0"),
    ("Fun-ASR-Nano-2512", "Fun-ASR Nano", "Chinese, English and Japanese in a small model", "funasr_nano", 0.8,
     ["zh", "en", "ja"], (0, 0, 0), 70, 86, "B", "Q8_0", None, False, "FunAudioLLM/Fun-ASR-Nano-2512",
     "funasr-model-license-v1.1"),
    ("gigaam-v3-ctc", "GigaAM v3 CTC", "Russian, fast CTC decoding", "gigaam", 0.24, ["ru"], (0, 0, 0), 92, 83, "D",
     "Q8_0", None, False, "ai-sage/GigaAM-v3-ctc", "mit"),
    ("gigaam-v3-e2e-ctc", "GigaAM v3 E2E CTC", "Russian with punctuation, CTC decoding", "gigaam", 0.24, ["ru"],
     (0, 0, 0), 90, 85, "A", "Q8_0", None, False, "ai-sage/GigaAM-v3-e2e-ctc", "mit"),
    ("gigaam-v3-rnnt", "GigaAM v3 RNN-T", "Russian, transducer decoding", "gigaam", 0.24, ["ru"], (0, 0, 0), 86, 84, "D",
     "Q8_0", None, False, "ai-sage/GigaAM-v3-rnnt", "mit"),
    ("gigaam-v3-e2e-rnnt", "GigaAM v3 E2E RNN-T", "Russian with punctuation, transducer decoding", "gigaam", 0.24,
     ["ru"], (0, 0, 0), 84, 86, "A", "Q8_0", None, False, "ai-sage/GigaAM-v3-e2e-rnnt", "mit"),
    ("granite-speech-4.1-2b-nar", "Granite Speech 4.1 2B NAR", "Non-autoregressive and quick, five languages",
     "granite_speech_nar", 2.2, GRANITE5, (0, 0, 0), 55, 84, "B", "Q5_K_M", None, False,
     "ibm-granite/granite-speech-4.1-2b-nar", "apache-2.0"),
    ("granite-4.0-1b-speech", "Granite 4.0 1B Speech", "Compact speech model with translation", "granite_speech", 1.0,
     GRANITE6, (0, 1, 0), 50, 85, "B", "Q5_K_M", None, False, "ibm-granite/granite-4.0-1b-speech", "apache-2.0"),
    ("granite-speech-4.1-2b", "Granite Speech 4.1 2B", "Accurate speech model with translation", "granite_speech", 2.2,
     GRANITE5, (0, 1, 0), 40, 87, "B", "Q5_K_M", None, False, "ibm-granite/granite-speech-4.1-2b", "apache-2.0"),
    ("granite-speech-4.1-2b-plus", "Granite Speech 4.1 2B Plus", "The larger Granite speech model, with translation",
     "granite_speech", 2.6, GRANITE6, (0, 1, 0), 36, 88, "B", "Q5_K_M", None, False,
     "ibm-granite/granite-speech-4.1-2b-plus", "apache-2.0"),
    ("medasr", "MedASR", "English medical dictation, trained on clinical speech", "medasr", 0.1, EN, (0, 0, 0), 88, 80, "B", "Q8_0", None, False,
     "google/medasr", "health-ai-developer-foundations"),
    ("moonshine-tiny", "Moonshine Tiny", "Tiny English model for slow machines and older laptops", "moonshine", 0.027, EN, (0, 0, 0), 99,
     62, "C", "Q8_0", None, False, "UsefulSensors/moonshine-tiny", "mit"),
    ("moonshine-streaming-tiny", "Moonshine Streaming Tiny", "English speech-to-text with streaming.",
     "moonshine_streaming", 0.034, EN, (1, 0, 0), 100, 74, "C", "Q8_0", None, False,
     "UsefulSensors/moonshine-streaming-tiny", "mit"),
    ("moonshine-tiny-vi", "Moonshine Tiny Vietnamese", "Tiny Vietnamese model for quick local transcription", "moonshine", 0.027, ["vi"], (0, 0, 0),
     99, 17, "C", "Q8_0", None, False, "UsefulSensors/moonshine-tiny-vi", "moonshine-community-license"),
    ("moonshine-tiny-uk", "Moonshine Tiny Ukrainian", "Tiny Ukrainian model for quick local transcription", "moonshine", 0.027, ["uk"], (0, 0, 0), 99,
     40, "C", "Q8_0", None, False, "UsefulSensors/moonshine-tiny-uk", "moonshine-community-license"),
    ("moonshine-tiny-ko", "Moonshine Tiny Korean", "Tiny Korean model for quick local transcription", "moonshine", 0.027, ["ko"], (0, 0, 0), 99, 45,
     "C", "Q8_0", None, False, "UsefulSensors/moonshine-tiny-ko", "moonshine-community-license"),
    ("moonshine-tiny-zh", "Moonshine Tiny Chinese", "Tiny Chinese model for quick local transcription", "moonshine", 0.027, ["zh"], (0, 0, 0), 99, 42,
     "C", "Q8_0", None, False, "UsefulSensors/moonshine-tiny-zh", "moonshine-community-license"),
    ("moonshine-tiny-ar", "Moonshine Tiny Arabic", "Tiny Arabic model for quick local transcription", "moonshine", 0.027, ["ar"], (0, 0, 0), 99, 30,
     "C", "Q8_0", None, False, "UsefulSensors/moonshine-tiny-ar", "moonshine-community-license"),
    ("moonshine-tiny-ja", "Moonshine Tiny Japanese", "Tiny Japanese model for quick local transcription", "moonshine", 0.027, ["ja"], (0, 0, 0), 99,
     44, "C", "Q8_0", None, False, "UsefulSensors/moonshine-tiny-ja", "moonshine-community-license"),
    ("moonshine-base", "Moonshine Base", "Fast English model that handles accents well", "moonshine", 0.062, EN,
     (0, 0, 0), 94, 70, "C", "Q8_0", None, False, "UsefulSensors/moonshine-base", "mit"),
    ("moonshine-base-ar", "Moonshine Base Arabic", "Small Arabic model with better accuracy than Tiny", "moonshine", 0.062, ["ar"], (0, 0, 0), 94, 38,
     "C", "Q8_0", None, False, "UsefulSensors/moonshine-base-ar", "moonshine-community-license"),
    ("moonshine-base-ko", "Moonshine Base Korean", "Small Korean model with better accuracy than Tiny", "moonshine", 0.062, ["ko"], (0, 0, 0), 94, 52,
     "C", "Q8_0", None, False, "UsefulSensors/moonshine-base-ko", "moonshine-community-license"),
    ("moonshine-base-uk", "Moonshine Base Ukrainian", "Small Ukrainian model with better accuracy than Tiny", "moonshine", 0.062, ["uk"], (0, 0, 0), 94,
     48, "C", "Q8_0", None, False, "UsefulSensors/moonshine-base-uk", "moonshine-community-license"),
    ("moonshine-base-ja", "Moonshine Base Japanese", "Small Japanese model with better accuracy than Tiny", "moonshine", 0.062, ["ja"], (0, 0, 0), 94,
     50, "C", "Q8_0", None, False, "UsefulSensors/moonshine-base-ja", "moonshine-community-license"),
    ("moonshine-base-vi", "Moonshine Base Vietnamese", "Small Vietnamese model with better accuracy than Tiny", "moonshine", 0.062, ["vi"], (0, 0, 0),
     94, 36, "C", "Q8_0", None, False, "UsefulSensors/moonshine-base-vi", "moonshine-community-license"),
    ("moonshine-base-zh", "Moonshine Base Chinese", "Small Chinese model with better accuracy than Tiny", "moonshine", 0.062, ["zh"], (0, 0, 0), 94, 49,
     "C", "Q8_0", None, False, "UsefulSensors/moonshine-base-zh", "moonshine-community-license"),
    ("moonshine-streaming-small", "Moonshine Streaming Small", "English speech-to-text with streaming.",
     "moonshine_streaming", 0.123, EN, (1, 0, 0), 95, 84, "C", "Q8_0", None, False,
     "UsefulSensors/moonshine-streaming-small", "mit"),
    ("moonshine-streaming-medium", "Moonshine Streaming Medium", "English speech-to-text with streaming.",
     "moonshine_streaming", 0.245, EN, (1, 0, 0), 83, 87, "C", "Q8_0", None, False,
     "UsefulSensors/moonshine-streaming-medium", "mit"),
    ("nemotron-speech-streaming-en-0.6b", "Nemotron Speech Streaming EN", "Live English transcription with low latency on the CPU", "parakeet", 0.6,
     EN, (1, 0, 0), 82, 86, "A", "Q8_0", None, False, "nvidia/nemotron-speech-streaming-en-0.6b",
     "nvidia-open-model-license"),
    ("parakeet-tdt_ctc-110m", "Parakeet TDT-CTC 110M", "Small, fast English model with word timestamps", "parakeet", 0.114, EN, (0, 0, 0),
     97, 80, "A", "Q8_0", None, False, "nvidia/parakeet-tdt_ctc-110m", "cc-by-4.0"),
    ("parakeet-ctc-0.6b", "Parakeet CTC 0.6B", "English, CTC decoding, fast", "parakeet", 0.6, EN, (0, 0, 0), 88, 84, "A",
     "Q8_0", None, False, "nvidia/parakeet-ctc-0.6b", "cc-by-4.0"),
    ("parakeet-rnnt-0.6b", "Parakeet RNN-T 0.6B", "English, transducer decoding", "parakeet", 0.6, EN, (0, 0, 0), 80,
     85, "A", "Q8_0", None, False, "nvidia/parakeet-rnnt-0.6b", "cc-by-4.0"),
    ("parakeet-ctc-1.1b", "Parakeet CTC 1.1B", "Larger English model, CTC decoding", "parakeet", 1.1, EN, (0, 0, 0), 75,
     86, "A", "Q5_K_M", None, False, "nvidia/parakeet-ctc-1.1b", "cc-by-4.0"),
    ("parakeet-tdt-1.1b", "Parakeet TDT 1.1B", "Larger English model, TDT decoding", "parakeet", 1.1, EN, (0, 0, 0), 72,
     88, "A", "Q5_K_M", None, False, "nvidia/parakeet-tdt-1.1b", "cc-by-4.0"),
    ("parakeet-rnnt-1.1b", "Parakeet RNN-T 1.1B", "Larger English model, transducer decoding", "parakeet", 1.1, EN,
     (0, 0, 0), 68, 87, "A", "Q5_K_M", None, False, "nvidia/parakeet-rnnt-1.1b", "cc-by-4.0"),
    ("parakeet-tdt_ctc-1.1b", "Parakeet TDT-CTC 1.1B", "Larger English model, hybrid decoding", "parakeet", 1.1, EN,
     (0, 0, 0), 73, 87, "A", "Q5_K_M", None, False, "nvidia/parakeet-tdt_ctc-1.1b", "cc-by-4.0"),
    ("Qwen3-ASR-1.7B", "Qwen3-ASR 1.7B", "Accurate multilingual model", "qwen3_asr", 2.0, QWEN30, (0, 0, 1), 45, 89, "B",
     "Q5_K_M", None, False, "Qwen/Qwen3-ASR-1.7B", "apache-2.0"),
    ("SenseVoiceSmall", "SenseVoice Small", "Very fast. Chinese, English, Japanese, Korean, Cantonese", "sensevoice",
     0.234, ["zh", "en", "yue", "ja", "ko"], (0, 0, 1), 96, 78, "A", "Q8_0", None, False,
     "FunAudioLLM/SenseVoiceSmall", "model-license"),
    ("Voxtral-Mini-3B-2507", "Voxtral Mini 3B", "Multilingual with translation, needs a strong machine", "voxtral", 4.7,
     VOXTRAL8, (0, 1, 1), 18, 86, "B", "Q5_K_M", None, False, "mistralai/Voxtral-Mini-3B-2507", "apache-2.0"),
    ("Voxtral-Small-24B-2507", "Voxtral Small 24B", "Very large multilingual model for workstations", "voxtral", 24.3,
     VOXTRAL8, (0, 1, 1), 10, 89, "B", "Q5_K_M", None, False, "mistralai/Voxtral-Small-24B-2507", "apache-2.0"),
    ("whisper-tiny", "Whisper Tiny", "Tiny multilingual Whisper", "whisper", 0.039, W99, (0, 1, 1), 97, 45, "A", "Q8_0",
     None, False, "openai/whisper-tiny", "apache-2.0"),
    ("whisper-tiny.en", "Whisper Tiny EN", "Tiny English-only Whisper", "whisper", 0.039, EN, (0, 0, 0), 97, 50, "A",
     "Q8_0", None, False, "openai/whisper-tiny.en", "apache-2.0"),
    ("whisper-base", "Whisper Base", "Small multilingual Whisper", "whisper", 0.074, W99, (0, 1, 1), 92, 60, "A", "Q8_0",
     None, False, "openai/whisper-base", "apache-2.0"),
    ("whisper-base.en", "Whisper Base EN", "Small English-only Whisper", "whisper", 0.074, EN, (0, 0, 0), 92, 64, "A",
     "Q8_0", None, False, "openai/whisper-base.en", "apache-2.0"),
    ("whisper-small.en", "Whisper Small EN", "English-only Whisper Small", "whisper", 0.244, EN, (0, 0, 0), 78, 81, "A",
     "Q8_0", None, False, "openai/whisper-small.en", "apache-2.0"),
    ("whisper-small", "Whisper Small",
     "99-language speech-to-text with translation, auto language detection, segment-level timestamps.", "whisper",
     0.244, W99, (0, 1, 1), 78, 80, "A", "Q8_0", None, False, "openai/whisper-small", "apache-2.0"),
    ("whisper-medium.en", "Whisper Medium EN", "English-only Whisper Medium", "whisper", 0.769, EN, (0, 0, 0), 42, 85,
     "A", "Q8_0", None, False, "openai/whisper-medium.en", "apache-2.0"),
    ("whisper-large-v3-turbo", "Whisper Large v3 Turbo",
     "100-language speech-to-text with translation, auto language detection, segment-level timestamps.", "whisper",
     0.809, W100, (0, 1, 1), 35, 87, "A", "Q8_0", None, False, "openai/whisper-large-v3-turbo", "mit"),
    ("whisper-large-v3", "Whisper Large v3",
     "100-language speech-to-text with translation, auto language detection, segment-level timestamps.", "whisper",
     1.55, W100, (0, 1, 1), 23, 89, "A", "Q5_K_M", None, False, "openai/whisper-large-v3", "apache-2.0"),
    ("whisper-large", "Whisper Large", "The first large Whisper, kept for comparison with later versions", "whisper", 1.55, W99, (0, 1, 1), 22, 85, "A", "Q5_K_M",
     None, False, "openai/whisper-large", "apache-2.0"),
    ("whisper-large-v2", "Whisper Large v2", "The second large Whisper, still a strong multilingual choice", "whisper", 1.55, W99, (0, 1, 1), 22, 86, "A",
     "Q5_K_M", None, False, "openai/whisper-large-v2", "apache-2.0"),
    ("Breeze-ASR-25", "Breeze ASR 25", "Taiwanese Mandarin with English code-switching", "whisper", 1.55, ["zh", "en"],
     (0, 0, 1), 24, 86, "A", "Q5_K_M", None, False, "MediaTek-Research/Breeze-ASR-25", "apache-2.0"),
]


def size_of(repo, quant, params):
    exact = EXACT_SIZES.get(repo, {})
    if quant in exact:
        return exact[quant]
    size = int(params * 1e9 * BITS[quant] / 8) + 12 * 1024 * 1024
    # Language variants carry a larger vocabulary than the English original.
    if repo.startswith("moonshine-tiny-") and quant == "Q8_0":
        size = 35466912 + 1048576 + len(repo) * 4096
    return size


def revision(repo_id):
    return hashlib.sha1(("placeholder revision " + repo_id).encode()).hexdigest()


def entry(row):
    (repo, name, description, arch, params, languages, caps, speed, accuracy, layout, default_quant, rank,
     recommended, base_model, licence) = row
    files = [{"filename": f"{repo}-{q}.gguf", "quant": q, "size_bytes": size_of(repo, q, params)}
             for q in LAYOUTS[layout]]
    return {
        "id": f"{ORG}/{repo}-gguf",
        "slug": repo.lower(),
        "name": name,
        "description": description,
        "family": FAMILY.get(arch, arch),
        "architecture": arch,
        "parameters": f"{params:g}B",
        "languages": list(languages),
        "language_count": len(languages),
        "capabilities": {"streaming": bool(caps[0]), "translate": bool(caps[1]), "lang_detect": bool(caps[2]),
                         "timestamps": TIMESTAMPS[arch]},
        "speed_score": speed,
        "accuracy_score": accuracy,
        "files": files,
        "default_quant": default_quant,
        "recommended_rank": rank,
        "recommended": recommended,
        "base_model": base_model,
        "license": licence,
        "revision": revision(f"{ORG}/{repo}-gguf"),
    }


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else (
        pathlib.Path(__file__).resolve().parents[2] / "src/models/data/catalog.json")
    document = {"catalog_version": 1, "generated_at": "2026-07-01T13:30:59+00:00",
                "models": [entry(row) for row in E]}
    text = json.dumps(document, indent=2, ensure_ascii=False)
    # Language lists stay on one line each, as the catalog's authors keep them.
    text = re.sub(r'"languages": \[[^\]]*\]',
                  lambda m: '"languages": ' + json.dumps(json.loads(m.group(0)[len('"languages": '):])), text)
    data = (text.replace("\n", "\r\n") + "\r\n").encode()
    out.write_bytes(data)
    print(f"{out}: {len(data)} bytes")


if __name__ == "__main__":
    main()

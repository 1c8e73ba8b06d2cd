#include "models/legacy_entries.h"

namespace murmex::models {
namespace {

// Language lists shared by several entries; each entry gets its own copy.
const std::vector<std::string> kListW = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};
const std::vector<std::string> kListE = {
    "bg", "hr", "cs", "da", "nl", "en", "et", "fi", "fr", "de", "el", "hu", "it", "lv", "lt", "mt", "pl",
    "pt", "ro", "sk", "sl", "es", "sv", "ru", "uk"};
const std::vector<std::string> kListC = {
    "en", "fr", "de", "it", "es", "pt", "el", "nl", "pl", "zh", "ja", "ko", "vi", "ar"};

struct Row {
  const char* id;
  const char* name;
  const char* description;
  const char* filename;       // the file, or the folder the archive becomes
  const char* download_file;  // the file on the server
  EngineType engine;
  std::uint64_t size_mb;
  float accuracy;
  float speed;
  std::vector<std::string> languages;
  bool translation;
  bool recommended;
  bool language_selection;
  bool language_detection;
  bool directory;
};

// The expected SHA-256 of each download file, in row order. These are
// placeholders: the real files could not be fetched to digest them, so every
// value is all zeros but for its row number, and a download from the real
// server fails verification until the true digests are filled in.
constexpr const char* kSha256Placeholders[16] = {
    "0000000000000000000000000000000000000000000000000000000000000001",
    "0000000000000000000000000000000000000000000000000000000000000002",
    "0000000000000000000000000000000000000000000000000000000000000003",
    "0000000000000000000000000000000000000000000000000000000000000004",
    "0000000000000000000000000000000000000000000000000000000000000005",
    "0000000000000000000000000000000000000000000000000000000000000006",
    "0000000000000000000000000000000000000000000000000000000000000007",
    "0000000000000000000000000000000000000000000000000000000000000008",
    "0000000000000000000000000000000000000000000000000000000000000009",
    "0000000000000000000000000000000000000000000000000000000000000010",
    "0000000000000000000000000000000000000000000000000000000000000011",
    "0000000000000000000000000000000000000000000000000000000000000012",
    "0000000000000000000000000000000000000000000000000000000000000013",
    "0000000000000000000000000000000000000000000000000000000000000014",
    "0000000000000000000000000000000000000000000000000000000000000015",
    "0000000000000000000000000000000000000000000000000000000000000016",
};

}  // namespace

std::string legacy_model_server_url(const http::NetworkOverrides& network) {
  return network.address(kLegacyServerAddressName, kLegacyModelServerUrl);
}

std::vector<ModelInfo> legacy_model_entries(std::string_view server) {
  const std::vector<Row> rows = {
      {"small", "Whisper Small", "Fast and fairly accurate.",
       "ggml-small.bin", "ggml-small.bin", EngineType::TranscribeCpp, 465, 0.60f, 0.85f, kListW, true, false, true, true, false},
      {"medium", "Whisper Medium", "Good accuracy, medium speed",
       "whisper-medium-q4_1.bin", "whisper-medium-q4_1.bin", EngineType::TranscribeCpp, 469, 0.75f, 0.60f, kListW, true, false, true, true, false},
      {"turbo", "Whisper Turbo", "Balanced accuracy and speed.",
       "ggml-large-v3-turbo.bin", "ggml-large-v3-turbo.bin", EngineType::TranscribeCpp, 1549, 0.80f, 0.40f, kListW, false, false, true, true, false},
      {"large", "Whisper Large", "Good accuracy, but slow.",
       "ggml-large-v3-q5_0.bin", "ggml-large-v3-q5_0.bin", EngineType::TranscribeCpp, 1031, 0.85f, 0.30f, kListW, true, false, true, true, false},
      {"breeze-asr", "Breeze ASR", "Optimized for Taiwanese Mandarin. Code-switching support.",
       "breeze-asr-q5_k.bin", "breeze-asr-q5_k.bin", EngineType::TranscribeCpp, 1030, 0.85f, 0.35f, kListW, false, false, true, true, false},
      {"parakeet-tdt-0.6b-v2", "Parakeet V2", "English only. The best model for English speakers.",
       "parakeet-tdt-0.6b-v2-int8", "parakeet-v2-int8.tar.gz", EngineType::Parakeet, 451, 0.85f, 0.85f, {"en"}, false, false, false, true, true},
      {"parakeet-tdt-0.6b-v3", "Parakeet V3", "Fast and accurate. Supports 25 European languages.",
       "parakeet-tdt-0.6b-v3-int8", "parakeet-v3-int8.tar.gz", EngineType::Parakeet, 456, 0.80f, 0.85f, kListE, false, true, false, true, true},
      {"moonshine-base", "Moonshine Base", "Very fast, English only. Handles accents well.",
       "moonshine-base", "moonshine-base.tar.gz", EngineType::Moonshine, 55, 0.70f, 0.90f, {"en"}, false, false, false, true, true},
      {"moonshine-tiny-streaming-en", "Moonshine V2 Tiny", "Ultra-fast, English only",
       "moonshine-tiny-streaming-en", "moonshine-tiny-streaming-en.tar.gz", EngineType::MoonshineStreaming, 31, 0.55f, 0.95f, {"en"}, false, false, false, true, true},
      {"moonshine-small-streaming-en", "Moonshine V2 Small", "Fast, English only. Good balance of speed and accuracy.",
       "moonshine-small-streaming-en", "moonshine-small-streaming-en.tar.gz", EngineType::MoonshineStreaming, 99, 0.65f, 0.90f, {"en"}, false, false, false, true, true},
      {"moonshine-medium-streaming-en", "Moonshine V2 Medium", "English only. High quality.",
       "moonshine-medium-streaming-en", "moonshine-medium-streaming-en.tar.gz", EngineType::MoonshineStreaming, 192, 0.75f, 0.80f, {"en"}, false, false, false, true, true},
      {"sense-voice-int8", "SenseVoice", "Very fast. Chinese, English, Japanese, Korean, Cantonese.",
       "sense-voice-int8", "sense-voice-int8.tar.gz", EngineType::SenseVoice, 152, 0.65f, 0.95f, {"zh", "en", "yue", "ja", "ko"}, false, false, true, true, true},
      {"gigaam-v3-e2e-ctc", "GigaAM v3", "Russian speech recognition. Fast and accurate.",
       "giga-am-v3-int8", "giga-am-v3-int8.tar.gz", EngineType::GigaAM, 151, 0.85f, 0.75f, {"ru"}, false, false, false, true, true},
      {"canary-180m-flash", "Canary 180M Flash", "Very fast. English, German, Spanish, French. Supports translation.",
       "canary-180m-flash", "canary-180m-flash.tar.gz", EngineType::Canary, 146, 0.75f, 0.85f, {"en", "de", "es", "fr"}, true, false, true, false, true},
      {"canary-1b-v2", "Canary 1B v2", "Accurate multilingual. 25 European languages. Supports translation.",
       "canary-1b-v2", "canary-1b-v2.tar.gz", EngineType::Canary, 691, 0.85f, 0.70f, kListE, true, false, true, false, true},
      {"cohere-int8", "Cohere", "A large, slower, but very accurate multilingual model.",
       "cohere-int8", "cohere-int8.tar.gz", EngineType::Cohere, 1708, 0.90f, 0.60f, kListC, false, false, true, true, true},
  };
  std::vector<ModelInfo> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    ModelInfo m;
    m.id = r.id;
    m.name = r.name;
    m.description = r.description;
    m.filename = r.filename;
    m.source = UrlSource{std::string(server) + "/" + r.download_file, std::string(kSha256Placeholders[i])};
    m.size_mb = r.size_mb;
    m.is_directory = r.directory;
    m.engine_type = r.engine;
    m.accuracy_score = r.accuracy;
    m.speed_score = r.speed;
    m.supports_translation = r.translation;
    m.is_recommended = r.recommended;
    m.supported_languages = r.languages;
    m.supports_language_selection = r.language_selection;
    m.supports_language_detection = r.language_detection;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace murmex::models

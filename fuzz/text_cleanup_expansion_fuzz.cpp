// Arbitrary text through the transcript clean-up and phrase expansion, in
// every mode: no crash, and what comes out is valid UTF-8 whatever went in.
// The first byte picks the modes; the rest is the transcript.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/unicode.h"
#include "text/phrase_expansion.h"
#include "text/transcript_cleanup.h"

namespace {

const murmex::text::PhraseSet& phrases() {
  static const murmex::text::PhraseSet set = [] {
    murmex::text::PhraseSet s;
    s.aliases = {{{"follow", "up", "visit"}, "Follow-up in [weeks] weeks.", 1},
                 {{"follow", "up"}, "Follow up.", 2},
                 {{"\u00e9chec"}, "\u00c9chec ***", 3}};
    s.field_commands = {{{"next", "field"}, murmex::settings::FieldDirection::Next},
                        {{"back"}, murmex::settings::FieldDirection::Previous}};
    s.typed_triggers = {{"fu", {"Follow up in *** days.", 4}}, {"x", {"", 5}}};
    return s;
  }();
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t modes = data[0];
  std::string text = murmex::unicode::decode_utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  murmex::text::CleanupSettings cleanup;
  cleanup.custom_words = {"Metoprolol", "Dr. Ngata", ""};
  cleanup.app_language = (modes & 8) ? "de" : "en";
  if (modes & 16) cleanup.custom_filler_words = std::vector<std::string>{"um", "", "\u00e4h"};
  std::string cleaned = murmex::text::clean_transcript_text(text, cleanup, (modes & 32) != 0);
  if (!murmex::unicode::is_valid_utf8(cleaned)) std::abort();

  murmex::text::ExpansionContext context;
  context.final = (modes & 4) != 0;
  const bool spoken = (modes & 1) != 0;
  const bool layout = (modes & 2) != 0;
  // Also expand the halves one after another, as live streaming does.
  for (auto part : {std::string_view(cleaned), std::string_view(text)}) {
    for (const auto& piece : murmex::text::expand_phrases(part, phrases(), layout, spoken, context)) {
      if (!murmex::unicode::is_valid_utf8(piece.text)) std::abort();
      if (piece.jump && !piece.text.empty()) std::abort();
    }
  }
  return 0;
}

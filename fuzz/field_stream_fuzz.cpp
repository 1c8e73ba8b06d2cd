// Arbitrary committed text from a live speech model, in arbitrary updates,
// through live field streaming: no crash, consumed text only grows and is
// a prefix of the committed text it was taken from, and what comes out is
// valid UTF-8. (A revised committed text may stop extending it; then nothing
// is consumed.)
// The first byte picks the modes; each 0x01 byte of the rest ends one update
// (the committed text so far, with flags taken from the byte after it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/unicode.h"
#include "delivery/field_stream.h"

namespace {

const murmex::text::PhraseSet& phrases() {
  static const murmex::text::PhraseSet set = [] {
    murmex::text::PhraseSet s;
    s.aliases = {{{"follow", "up", "visit"}, "Follow-up in [weeks] weeks.", 1}, {{"follow", "up"}, "Follow up.", 2}};
    s.field_commands = {{{"next", "field"}, murmex::settings::FieldDirection::Next}};
    s.typed_triggers = {{"fu", {"Follow up in *** days.", 4}}};
    return s;
  }();
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  murmex::delivery::FieldStreamState state;
  state.spoken_punctuation = data[0] & 1;
  state.layout_commands = data[0] & 3;
  state.field_auto_jump = data[0] & 4;
  murmex::settings::AppSettings settings;
  std::string committed;
  auto check = [&](const murmex::text::PhraseExpansion& pieces) {
    for (const auto& piece : pieces)
      if (!murmex::unicode::is_valid_utf8(piece.text)) std::abort();
  };
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] != 0x01) {
      committed.push_back(static_cast<char>(data[i]));
      continue;
    }
    std::uint8_t f = i + 1 < size ? data[++i] : 0;
    // A model may revise its text: sometimes the update drops its last bytes.
    if (f & 16 && !committed.empty()) committed.pop_back();
    std::string valid = murmex::unicode::decode_utf8_lossy(committed);
    committed = valid;
    murmex::delivery::StreamFlags flags{bool(f & 1), bool(f & 2), bool(f & 4), bool(f & 8)};
    std::string before = state.consumed_text;
    check(murmex::delivery::field_stream_run(state, committed, phrases(), flags, settings));
    if (!state.consumed_text.starts_with(before)) std::abort();
    if (state.consumed_text != before && !committed.starts_with(state.consumed_text)) std::abort();
  }
  committed = murmex::unicode::decode_utf8_lossy(committed);
  murmex::delivery::CleanupFn keep = [](std::string t) { return t; };
  if (committed.starts_with(state.consumed_text))
    check(murmex::delivery::field_stream_prepare_text(state, std::string_view(committed).substr(state.consumed_text.size()),
                                                      phrases(), false, keep, true));
  return 0;
}

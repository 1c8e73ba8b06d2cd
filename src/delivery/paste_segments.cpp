#include "delivery/paste_segments.h"

#include "common/unicode.h"
#include "text/field_markers.h"

namespace murmex::delivery {

text::PhraseExpansion insert_auto_field_jumps(text::PhraseExpansion pieces) {
  text::PhraseExpansion out;
  out.reserve(pieces.size());
  bool trim_pending = false;
  for (auto& piece : pieces) {
    if (trim_pending && !piece.jump) {
      piece.text = std::string(unicode::trim_start(piece.text));
      trim_pending = false;
      if (piece.text.empty()) continue;
    }
    out.push_back(std::move(piece));
    const auto& kept = out.back();
    if (kept.inserted && !kept.text.empty()) {
      std::size_t fields = text::count_field_markers(kept.text);
      if (fields >= 1) {
        out.push_back(text::ExpansionPiece{
            std::nullopt, text::FieldJumpDirection{text::FieldJumpDirection::Kind::FirstOfInsert, fields}, "", false});
        trim_pending = true;
      }
    }
  }
  return out;
}

std::vector<std::int64_t> collect_inserted_phrase_ids(const text::PhraseExpansion& pieces) {
  std::vector<std::int64_t> ids;
  for (const auto& piece : pieces)
    if (piece.inserted && piece.phrase_id) ids.push_back(*piece.phrase_id);
  return ids;
}

std::string join_expansion_text(const text::PhraseExpansion& pieces) {
  std::string joined;
  for (const auto& piece : pieces) joined += piece.text;
  return joined;
}

std::vector<PasteSegment> build_paste_segments(const text::PhraseExpansion& pieces) {
  std::vector<PasteSegment> segments;
  for (const auto& piece : pieces) {
    if (piece.jump) {
      segments.push_back(PasteSegment{*piece.jump});
    } else if (!piece.text.empty()) {
      if (!segments.empty() && segments.back().is_text())
        std::get<std::string>(segments.back().step) += piece.text;
      else
        segments.push_back(PasteSegment{piece.text});
    }
  }
  return segments;
}

}  // namespace murmex::delivery

#include "text/delivery_plan.h"

#include "common/unicode.h"
#include "text/field_markers.h"

namespace murmex::text {

PhraseExpansion insert_auto_field_jumps(PhraseExpansion pieces) {
  PhraseExpansion out;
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
      std::size_t fields = count_field_markers(kept.text);
      if (fields >= 1) {
        out.push_back(ExpansionPiece{
            std::nullopt, FieldJumpDirection{FieldJumpDirection::Kind::FirstOfInsert, fields}, "", false});
        trim_pending = true;
      }
    }
  }
  return out;
}

std::vector<std::int64_t> collect_inserted_phrase_ids(const PhraseExpansion& pieces) {
  std::vector<std::int64_t> ids;
  for (const auto& piece : pieces)
    if (piece.inserted && piece.phrase_id) ids.push_back(*piece.phrase_id);
  return ids;
}

std::string join_expansion_text(const PhraseExpansion& pieces) {
  std::string joined;
  for (const auto& piece : pieces) joined += piece.text;
  return joined;
}

std::vector<PasteSegment> build_paste_segments(const PhraseExpansion& pieces) {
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

DeliveryPlan plan_delivery(std::string_view text, const PhraseSet& phrases, const DeliveryOptions& options) {
  DeliveryPlan plan;
  ExpansionContext context;
  plan.pieces = expand_phrases(text, phrases, options.layout_commands, options.spoken_punctuation, context);
  plan.phrase_ids = collect_inserted_phrase_ids(plan.pieces);
  if (options.field_auto_jump) plan.pieces = insert_auto_field_jumps(std::move(plan.pieces));
  plan.text = join_expansion_text(plan.pieces);
  plan.segments = build_paste_segments(plan.pieces);
  PasteSegment* last_text = nullptr;
  for (auto& segment : plan.segments) {
    if (segment.is_text())
      last_text = &segment;
    else
      plan.has_jumps = true;
  }
  if (options.trailing_space && last_text) std::get<std::string>(last_text->step) += ' ';
  return plan;
}

}  // namespace murmex::text

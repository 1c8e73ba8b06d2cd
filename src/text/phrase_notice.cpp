#include "text/phrase_notice.h"

#include <optional>
#include <string>

#include "common/unicode.h"
#include "platform/events.h"
#include "text/field_markers.h"

namespace murmex::text {
namespace {
constexpr json::FieldSpec kPhraseInsertedNoticeFields[] = {
    json::field<&PhraseInsertedNotice::label>("label"),
    json::field<&PhraseInsertedNotice::fields>("fields"),
};
constexpr json::RecordSpec kPhraseInsertedNotice{.name = "PhraseInsertedNotice",
                                                 .fields = kPhraseInsertedNoticeFields,
                                                 .doc = "The phrase last inserted by a dictation."};
}  // namespace

const json::RecordSpec& json_fields(const PhraseInsertedNotice*) { return kPhraseInsertedNotice; }

std::chrono::milliseconds PhraseNoticeState::take_overlay_hold(std::uint64_t now_ms) {
  std::uint64_t noticed = last_field_notice_ms.exchange(0);
  std::uint64_t until = noticed + static_cast<std::uint64_t>(kFieldNoticeShowTime.count());
  if (noticed == 0 || now_ms >= until) return std::chrono::milliseconds{0};
  return std::chrono::milliseconds{static_cast<std::int64_t>(until - now_ms)};
}

std::uint64_t wall_clock_ms(const AppHandle& app) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().wall_now().time_since_epoch());
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

void emit_phrase_inserted(const AppHandle& app, PhraseNoticeState& state, const PhraseExpansion& pieces,
                          const PhraseSet& phrases) {
  if (!state.overlay_on.load()) return;
  const ExpansionPiece* last = nullptr;
  for (const auto& piece : pieces)
    if (!piece.jump && piece.inserted && !unicode::trim(piece.text).empty()) last = &piece;
  if (!last) return;

  auto label = phrases.labels.find(std::string(unicode::trim(last->text)));
  std::size_t fields = count_field_markers(last->text);
  if (fields > 0) state.last_field_notice_ms.store(wall_clock_ms(app));

  PhraseInsertedNotice notice;
  if (label != phrases.labels.end()) notice.label = label->second;
  notice.fields = fields;
  (void)platform::emit_to(*app.platform().events, kRecordingOverlayLabel, notice);
}

}  // namespace murmex::text

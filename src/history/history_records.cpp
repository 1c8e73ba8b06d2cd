#include "history/history_records.h"

#include "app_context/app_handle.h"
#include "platform/page_event.h"

namespace murmex::history {
namespace {

using json::field;

constexpr json::FieldSpec kEntryFields[] = {
    field<&HistoryEntry::id>("id", json::required),
    field<&HistoryEntry::file_name>("file_name", json::required),
    field<&HistoryEntry::timestamp>("timestamp", json::required),
    field<&HistoryEntry::saved>("saved", json::required),
    field<&HistoryEntry::title>("title", json::required),
    field<&HistoryEntry::transcription_text>("transcription_text", json::required),
    field<&HistoryEntry::post_processed_text>("post_processed_text", json::required),
    field<&HistoryEntry::post_process_prompt>("post_process_prompt", json::required),
    field<&HistoryEntry::post_process_requested>("post_process_requested", json::required),
};
constexpr json::RecordSpec kEntry{"HistoryEntry", kEntryFields};

constexpr json::FieldSpec kPageFields[] = {
    field<&PaginatedHistory::entries>("entries", json::required, "The page, newest first."),
    field<&PaginatedHistory::has_more>("has_more", json::required, "Older entries exist beyond this page."),
};
constexpr json::RecordSpec kPage{.name = "PaginatedHistory", .fields = kPageFields,
                                 .doc = "One page of the dictation history."};

}  // namespace

const json::RecordSpec& json_fields(const HistoryEntry*) { return kEntry; }
const json::RecordSpec& json_fields(const PaginatedHistory*) { return kPage; }

HistoryEntry clone_history_entry(const HistoryEntry& entry) { return entry; }

void HistoryUpdateCodec::write(json::Sink& sink, const HistoryUpdatePayload& payload) {
  sink.begin_object();
  sink.key("action");
  std::visit(
      [&sink](const auto& change) {
        using T = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<T, HistoryAdded> || std::is_same_v<T, HistoryUpdated>) {
          sink.string(std::is_same_v<T, HistoryAdded> ? "added" : "updated");
          sink.key("entry");
          json::write(sink, change.entry);
        } else {
          sink.string(std::is_same_v<T, HistoryDeleted> ? "deleted" : "toggled");
          sink.key("id");
          sink.integer(change.id);
        }
      },
      payload.change);
  sink.end_object();
}

Status emit_history_update(const AppHandle& app, const HistoryUpdatePayload& payload) {
  return platform::emit(*app.platform().events, payload);
}

}  // namespace murmex::history

// The records that carry the dictation history to the pages: one stored
// dictation, one page of them, and the change notice sent to every window as
// the event "history-update-payload".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json_record.h"
#include "common/result.h"
#include "platform/events.h"

namespace murmex {
class AppHandle;
}

namespace murmex::history {

struct HistoryEntry {
  std::int64_t id = 0;
  std::string file_name;
  std::int64_t timestamp = 0;
  bool saved = false;
  std::string title;
  std::string transcription_text;
  std::optional<std::string> post_processed_text;
  std::optional<std::string> post_process_prompt;
  bool post_process_requested = false;

  bool operator==(const HistoryEntry&) const = default;
};
const json::RecordSpec& json_fields(const HistoryEntry*);

struct PaginatedHistory {
  std::vector<HistoryEntry> entries;
  bool has_more = false;

  bool operator==(const PaginatedHistory&) const = default;
};
const json::RecordSpec& json_fields(const PaginatedHistory*);

// The four kinds of change, each with its one field.
struct HistoryAdded {
  HistoryEntry entry;
};
struct HistoryUpdated {
  HistoryEntry entry;
};
struct HistoryDeleted {
  std::int64_t id = 0;
};
struct HistoryToggled {
  std::int64_t id = 0;
};
struct HistoryUpdatePayload;
// One flat object: "action" naming the kind, then its field.
struct HistoryUpdateCodec {
  static void write(json::Sink& sink, const HistoryUpdatePayload& payload);
};
struct HistoryUpdatePayload {
  static constexpr platform::EventName kEvent = platform::PageEvents::kHistoryUpdate;
  std::variant<HistoryAdded, HistoryUpdated, HistoryDeleted, HistoryToggled> change;

  friend HistoryUpdateCodec json_codec(HistoryUpdatePayload*);
};

inline constexpr platform::EventName kHistoryUpdateEvent = HistoryUpdatePayload::kEvent;

HistoryEntry clone_history_entry(const HistoryEntry& entry);

// Sends the notice to every window.
Status emit_history_update(const AppHandle& app, const HistoryUpdatePayload& payload);

}  // namespace murmex::history

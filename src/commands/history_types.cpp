#include "commands/history_types.h"

namespace murmex::history {

using bridge::describe;
using bridge::describe_member;
using bridge::NamedTypeDefinition;
using bridge::record_type;
using bridge::TypeRegistry;
using bridge::TypeTag;

NamedTypeDefinition describe_named(TypeTag<HistoryEntry>, TypeRegistry& types) {
  return record_type("HistoryEntry", {}, MURMEX_TYPE_LOCATION)
      .field("id", describe_member<&HistoryEntry::id>(types))
      .field("file_name", describe_member<&HistoryEntry::file_name>(types))
      .field("timestamp", describe_member<&HistoryEntry::timestamp>(types))
      .field("saved", describe_member<&HistoryEntry::saved>(types))
      .field("title", describe_member<&HistoryEntry::title>(types))
      .field("transcription_text", describe_member<&HistoryEntry::transcription_text>(types))
      .field("post_processed_text", describe_member<&HistoryEntry::post_processed_text>(types))
      .field("post_process_prompt", describe_member<&HistoryEntry::post_process_prompt>(types))
      .field("post_process_requested", describe_member<&HistoryEntry::post_process_requested>(types));
}

NamedTypeDefinition describe_named(TypeTag<PaginatedHistory>, TypeRegistry& types) {
  return record_type("PaginatedHistory", "One page of the dictation history.", MURMEX_TYPE_LOCATION)
      .field("entries", describe_member<&PaginatedHistory::entries>(types), "The page, newest first.")
      .field("has_more", describe_member<&PaginatedHistory::has_more>(types), "Older entries exist beyond this page.");
}

NamedTypeDefinition describe_named(TypeTag<HistoryUpdatePayload>, TypeRegistry& types) {
  const auto entry = [&] { return std::vector<bridge::FieldDefinition>{{"entry", describe<HistoryEntry>(types), {}, false}}; };
  const auto id = [&] { return std::vector<bridge::FieldDefinition>{{"id", describe<std::int64_t>(types), {}, false}}; };
  return bridge::enum_type("HistoryUpdatePayload", {}, MURMEX_TYPE_LOCATION)
      .variant_with("added", entry())
      .variant_with("updated", entry())
      .variant_with("deleted", id())
      .variant_with("toggled", id())
      .tagged("action");
}

NamedTypeDefinition describe_named(TypeTag<UsageSummary>, TypeRegistry& types) {
  return record_type("UsageSummary",
                     "Totals for the last `days` local days (today included), plus every day of that window.",
                     MURMEX_TYPE_LOCATION)
      .field("enabled", describe_member<&UsageSummary::enabled>(types),
             "The usage-counting switch; when false nothing is being recorded.")
      .field("today", describe_member<&UsageSummary::today>(types), "Today's local date, the window's last day.")
      .field("window_start", describe_member<&UsageSummary::window_start>(types), "The window's first day.")
      .field("words_dictated", describe_member<&UsageSummary::words_dictated>(types), "Words dictated in the window.")
      .field("dictations", describe_member<&UsageSummary::dictations>(types), "Dictations in the window.")
      .field("phrases_inserted", describe_member<&UsageSummary::phrases_inserted>(types),
             "Phrase insertions in the window.")
      .field("days", describe_member<&UsageSummary::days>(types),
             "Every day of the window, oldest first; a day with nothing recorded has zeros.")
      .field("counting_since", describe_member<&UsageSummary::counting_since>(types),
             "The local date counting started on this computer (store created, or counts cleared).")
      .field("first_recorded_day", describe_member<&UsageSummary::first_recorded_day>(types),
             "The earliest day that has a row at all; null when nothing was ever recorded.");
}

NamedTypeDefinition describe_named(TypeTag<UsageDay>, TypeRegistry& types) {
  return record_type("UsageDay", "One local day's totals.", MURMEX_TYPE_LOCATION)
      .field("date", describe_member<&UsageDay::date>(types), "The local calendar date, YYYY-MM-DD.")
      .field("words_dictated", describe_member<&UsageDay::words_dictated>(types))
      .field("dictations", describe_member<&UsageDay::dictations>(types))
      .field("phrases_inserted", describe_member<&UsageDay::phrases_inserted>(types));
}

NamedTypeDefinition describe_named(TypeTag<PhraseUsage>, TypeRegistry& types) {
  return record_type("PhraseUsage", "How often one phrase was inserted.", MURMEX_TYPE_LOCATION)
      .field("phrase_id", describe_member<&PhraseUsage::phrase_id>(types), "The phrase library's row id.")
      .field("inserted_count", describe_member<&PhraseUsage::inserted_count>(types))
      .field("last_inserted_at", describe_member<&PhraseUsage::last_inserted_at>(types),
             "Unix seconds of the latest insertion.");
}

}  // namespace murmex::history

// The program's events: every one reaches the pages' client with its payload
// type, the typed events' records are in the type registry, a name that is
// not one of the program's events cannot be sent, and each payload goes out
// under its own event's name in the form the pages read.
#include "commands/event_table.h"

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "assist/llm_catalog.h"
#include "audio/visualizer.h"
#include "bridge/typescript.h"
#include "commands/command_table.h"
#include "commands/mic_test_commands.h"
#include "delivery/paste_delivery.h"
#include "dictation/dictation_events.h"
#include "history/history_records.h"
#include "history/usage_counter.h"
#include "models/model_events.h"
#include "models/model_info.h"
#include "phrases/pack_fetch.h"
#include "phrases/phrase_import.h"
#include "platform/events.h"
#include "platform/shell_events.h"
#include "platform/sim/recording_event_sink.h"
#include "settings/settings_events.h"
#include "shortcuts/key_hook_shortcuts.h"
#include "text/cleanup_prefs.h"
#include "text/phrase_notice.h"
#include "transcription/stream_events.h"

namespace murmex::commands {
namespace {

using platform::EventName;
using platform::EventSink;
using platform::PageEvents;

// Only the program's list makes an event name: text does not convert to one,
// so a sink cannot be handed a name the list does not hold.
static_assert(!std::is_constructible_v<EventName, const char*>);
static_assert(!std::is_constructible_v<EventName, std::string_view>);
static_assert(!std::is_invocable_v<decltype(&EventSink::emit_all), EventSink&, const char*, std::string>);
static_assert(!std::is_invocable_v<decltype(&EventSink::emit_to), EventSink&, std::string_view, const char*, std::string>);

// A payload is sent only as a type that names its event: plain values, and
// records that belong to no event, are refused when the sender is compiled.
template <typename E>
concept Sendable = requires(EventSink& sink, const E& payload) {
  platform::emit(sink, payload);
};
static_assert(Sendable<dictation::DictationStateEvent> && Sendable<history::HistoryUpdatePayload>);
static_assert(!Sendable<bool> && !Sendable<std::string> && !Sendable<std::vector<std::string>>);
static_assert(!Sendable<history::HistoryEntry> && !Sendable<models::ModelInfo>);
// Two events with one payload shape are still two types.
static_assert(!std::is_same_v<models::ExtractionFailedEvent, models::DownloadFailedEvent>);
static_assert(!std::is_same_v<models::DownloadCompleteEvent, models::ModelDeletedEvent>);

// Each payload as its senders build it, with the name, window and text the
// pages have always received for it.
struct WireCase {
  std::function<Status(EventSink&)> send;
  const char* name;
  std::string payload;
  std::optional<std::string> window = std::nullopt;
};

std::vector<WireCase> wire_cases() {
  using platform::emit;
  using platform::emit_to;
  history::HistoryEntry entry;
  entry.id = 4;
  entry.file_name = "murmex-4.wav";
  entry.timestamp = 1700000000;
  entry.title = "T";
  entry.transcription_text = "hi \"there\"";
  const std::string entry_json = json::to_text(entry);
  audio::LevelVector levels{};
  levels[0] = 0.5f;
  levels[1] = std::numeric_limits<float>::quiet_NaN();
  levels[15] = 1.0f;
  using M = shortcuts::hotkeys::Modifiers;
  const shortcuts::hotkeys::KeyEvent key{M{M::SHIFT | M::CMD_RIGHT}, shortcuts::hotkeys::Key::Backslash, true,
                                         std::nullopt};
  return {
      {[](EventSink& s) { return emit(s, dictation::DictationStateEvent{true}); }, "dictation-state", "true"},
      {[](EventSink& s) { return emit(s, dictation::DictationStateEvent{false}); }, "dictation-state", "false"},
      {[](EventSink& s) { return emit(s, platform::ShowOverlayEvent{"transcribing"}); }, "show-overlay",
       R"("transcribing")"},
      {[](EventSink& s) { return emit(s, platform::HideOverlayEvent{}); }, "hide-overlay", "null"},
      {[](EventSink& s) {
         return emit(s, platform::OverlayHintEvent{"noField", std::nullopt, 1600});
       },
       "overlay-hint", R"({"key":"noField","ms":1600})"},
      {[](EventSink& s) {
         return emit(s, platform::OverlayHintEvent{"reviewApplied", 0, 2500});
       },
       "overlay-hint", R"({"key":"reviewApplied","count":0,"ms":2500})"},
      {[](EventSink& s) { return emit_to(s, "recording_overlay", dictation::OverlayErrorEvent{"microphone"}); },
       "overlay-error", R"({"kind":"microphone"})", "recording_overlay"},
      {[](EventSink& s) {
         return emit(s, dictation::RecordingErrorEvent{"microphone", "No \"input\""});
       },
       "recording-error", R"({"error_type":"microphone","detail":"No \"input\""})"},
      {[](EventSink& s) { return emit(s, dictation::TranscriptionErrorEvent{"model\nfailed"}); }, "transcription-error",
       R"("model\nfailed")"},
      {[](EventSink& s) { return emit(s, delivery::PasteErrorEvent{}); }, "paste-error", "null"},
      {[levels](EventSink& s) { return emit_to(s, "recording_overlay", audio::MicLevelEvent{levels}); }, "mic-level",
       "[0.5,null,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,1.0]", "recording_overlay"},
      {[](EventSink& s) {
         return emit(s, transcription::StreamTextEvent{"Hello \u00e9", ""});
       },
       "stream-text-event", "{\"committed\":\"Hello \u00e9\",\"tentative\":\"\"}"},
      {[](EventSink& s) { return emit(s, transcription::StreamPhaseEvent{}); }, "stream-phase-event",
       R"({"phase":"listening"})"},
      {[](EventSink& s) {
         return emit(s, transcription::StreamPhaseEvent::working(transcription::StreamWorkKind::Transcribing));
       },
       "stream-phase-event", R"({"phase":"working","kind":"transcribing"})"},
      {[](EventSink& s) {
         return emit(s, transcription::StreamPhaseEvent::working(transcription::StreamWorkKind::Polishing));
       },
       "stream-phase-event", R"({"phase":"working","kind":"polishing"})"},
      {[entry](EventSink& s) { return emit(s, history::HistoryUpdatePayload{history::HistoryAdded{entry}}); },
       "history-update-payload", R"({"action":"added","entry":)" + entry_json + "}"},
      {[entry](EventSink& s) { return emit(s, history::HistoryUpdatePayload{history::HistoryUpdated{entry}}); },
       "history-update-payload", R"({"action":"updated","entry":)" + entry_json + "}"},
      {[](EventSink& s) { return emit(s, history::HistoryUpdatePayload{history::HistoryDeleted{7}}); },
       "history-update-payload", R"({"action":"deleted","id":7})"},
      {[](EventSink& s) { return emit(s, history::HistoryUpdatePayload{history::HistoryToggled{-3}}); },
       "history-update-payload", R"({"action":"toggled","id":-3})"},
      {[](EventSink& s) {
         return emit(s, models::ModelStateEvent{"selection_changed", "small", "Small", std::nullopt});
       },
       "model-state-changed",
       R"({"event_type":"selection_changed","model_id":"small","model_name":"Small","error":null})"},
      {[](EventSink& s) {
         return emit(s, models::ModelStateEvent{"unloaded", std::nullopt, std::nullopt, std::nullopt});
       },
       "model-state-changed", R"({"event_type":"unloaded","model_id":null,"model_name":null,"error":null})"},
      {[](EventSink& s) { return emit(s, models::make_download_progress("small", 1, 3)); }, "model-download-progress",
       R"({"model_id":"small","downloaded":1,"total":3,"percentage":33.33333333333333})"},
      {[](EventSink& s) { return emit(s, models::VerificationStartedEvent{"small"}); }, "model-verification-started",
       R"("small")"},
      {[](EventSink& s) { return emit(s, models::VerificationCompletedEvent{"small"}); },
       "model-verification-completed", R"("small")"},
      {[](EventSink& s) { return emit(s, models::ExtractionStartedEvent{"small"}); }, "model-extraction-started",
       R"("small")"},
      {[](EventSink& s) { return emit(s, models::ExtractionCompletedEvent{"small"}); }, "model-extraction-completed",
       R"("small")"},
      {[](EventSink& s) {
         return emit(s, models::ExtractionFailedEvent{"small", "bad archive"});
       },
       "model-extraction-failed", R"({"model_id":"small","error":"bad archive"})"},
      {[](EventSink& s) { return emit(s, models::DownloadCompleteEvent{"small"}); }, "model-download-complete",
       R"("small")"},
      {[](EventSink& s) {
         return emit(s, models::DownloadFailedEvent{"small", "HTTP 404"});
       },
       "model-download-failed", R"({"model_id":"small","error":"HTTP 404"})"},
      {[](EventSink& s) { return emit(s, models::DownloadCancelledEvent{"small"}); }, "model-download-cancelled",
       R"("small")"},
      {[](EventSink& s) { return emit(s, models::ModelDeletedEvent{"small"}); }, "model-deleted", R"("small")"},
      {[](EventSink& s) { return emit(s, models::ModelsUpdatedEvent{}); }, "models-updated", "null"},
      {[](EventSink& s) {
         return emit(s, models::DefaultModelProgressEvent{512, 18446744073709551615u});
       },
       "default-model-progress", R"({"downloaded":512,"total":18446744073709551615})"},
      {[](EventSink& s) {
         return emit(s, settings::SettingsChangedEvent{"debug_mode", true, std::nullopt});
       },
       "settings-changed", R"({"setting":"debug_mode","value":true})"},
      {[](EventSink& s) {
         return emit(s,
                     settings::SettingsChangedEvent{"whats_new_last_seen_version", std::string("1.2"), std::nullopt});
       },
       "settings-changed", R"({"setting":"whats_new_last_seen_version","value":"1.2"})"},
      {[](EventSink& s) {
         return emit(s, settings::SettingsChangedEvent{"keyboard_implementation", std::string("tauri"),
                                                       std::vector<std::string>{}});
       },
       "settings-changed", R"({"setting":"keyboard_implementation","value":"tauri","reset_bindings":[]})"},
      {[](EventSink& s) {
         return emit(s, settings::SettingsChangedEvent{"keyboard_implementation", std::string("brisko"),
                                                       std::vector<std::string>{"transcribe", "cancel"}});
       },
       "settings-changed",
       R"({"setting":"keyboard_implementation","value":"brisko","reset_bindings":["transcribe","cancel"]})"},
      {[](EventSink& s) { return emit(s, platform::CheckForUpdatesEvent{}); }, "check-for-updates", "null"},
      {[](EventSink& s) { return emit(s, platform::MainWindowOpenedEvent{}); }, "main-window-opened", "null"},
      {[](EventSink& s) {
         return emit_to(s, "review_overlay", dictation::ReviewTextEvent{"Fix this", false});
       },
       "review-text", R"({"text":"Fix this","ai_available":false})", "review_overlay"},
      {[](EventSink& s) { return emit_to(s, "review_overlay", platform::ReviewHideEvent{}); }, "review-hide", "null",
       "review_overlay"},
      {[](EventSink& s) {
         return emit_to(s, "recording_overlay", text::PhraseInsertedNotice{".ret", 2});
       },
       "phrase-inserted", R"({"label":".ret","fields":2})", "recording_overlay"},
      {[](EventSink& s) {
         return emit_to(s, "recording_overlay", text::PhraseInsertedNotice{std::nullopt, 1});
       },
       "phrase-inserted", R"({"label":null,"fields":1})", "recording_overlay"},
      {[](EventSink& s) { return emit(s, phrases::PhraseImportPendingEvent{}); }, "phrase-import-pending", "null"},
      {[](EventSink& s) { return emit(s, phrases::PhrasesChangedEvent{}); }, "phrases-changed", "null"},
      {[](EventSink& s) {
         text::CleanupPrefsView view;
         view.mode = text::WritingMode::Letter;
         view.muted = {{"SpellCheck", "Spelling"}};
         return emit(s, view);
       },
       "cleanup-prefs-changed", R"({"mode":"letter","muted":[{"id":"SpellCheck","label":"Spelling"}]})"},
      {[](EventSink& s) { return emit(s, history::UsageChangedEvent{}); }, "usage-changed", "null"},
      {[levels](EventSink& s) { return emit_to(s, "main", mic_test_level(levels)); }, "mic-test-level", "1.0", "main"},
      {[](EventSink& s) { return emit_to(s, "main", MicTestLevelEvent{0.4f}); }, "mic-test-level", "0.4", "main"},
      {[](EventSink& s) { return emit_to(s, "main", MicTestEndedEvent{}); }, "mic-test-ended", "null", "main"},
      {[key](EventSink& s) { return emit_to(s, "main", shortcuts::key_recording_event(key)); }, "brisko-keys-event",
       R"({"modifiers":["shift"],"key":"\\","is_key_down":true,"hotkey_string":"shift+super_right+\\"})", "main"},
      {[](EventSink& s) {
         return emit(s, platform::DeepLinkEvent{{"murmex://import?x=1", "a\"b"}});
       },
       "deep-link://new-url", R"(["murmex://import?x=1","a\"b"])"},
      {[](EventSink& s) { return emit(s, assist::LlmModelsUpdatedEvent{}); }, "llm-models-updated", "null"},
      {[](EventSink& s) {
         return emit_to(s, "main", platform::WindowResizedEvent{1280, 720});
       },
       "murmex://resize", R"({"width":1280,"height":720})", "main"},
  };
}

TEST(PageEventWire, EachPayloadGoesOutUnderItsEventInThePagesForm) {
  std::set<std::string> covered;
  for (const WireCase& c : wire_cases()) {
    SCOPED_TRACE(c.payload);
    platform::sim::RecordingEventSink sink;
    ASSERT_TRUE(c.send(sink).ok());
    const auto sent = sink.events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, c.name);
    EXPECT_EQ(sent[0].payload_json, c.payload);
    EXPECT_EQ(sent[0].target,
              c.window ? platform::EventTarget::window(*c.window) : platform::EventTarget::all_windows());
    covered.insert(sent[0].name);
  }
  // Every event the program sends has its form pinned above.
  for (EventName event : PageEvents::kAll) EXPECT_TRUE(covered.count(std::string(event.text()))) << event.text();
}

TEST(PageEventWire, AFailedSendIsTheSendersResult) {
  platform::sim::RecordingEventSink sink;
  sink.fail_with("window is gone");
  const auto sent = platform::emit_to(sink, "review_overlay", dictation::ReviewTextEvent{"x", false});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "window is gone");
}

TEST(PageEventTable, TheClientTypesEveryEventsPayload) {
  const std::string client = bridge::typescript_client(program_command_table(), &program_typed_events());
  for (EventName event : PageEvents::kAll) {
    SCOPED_TRACE(event.text());
    const std::string entry = "\n  \"" + std::string(event.text()) + "\": ";
    const auto at = client.find(entry);
    ASSERT_NE(at, std::string::npos);
    const std::string line = client.substr(at + 1, client.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
  }
  // Each event under its own name, whatever characters it holds; the typed
  // ones also under an identifier.
  const std::string expected[] = {
      "  \"history-update-payload\": HistoryUpdatePayload;\n",
      "  \"stream-text-event\": StreamTextEvent;\n",
      "  \"stream-phase-event\": StreamPhaseEvent;\n",
      "  \"dictation-state\": boolean;\n",
      "  \"paste-error\": null;\n",
      "  \"mic-level\": (number | null)[];\n",
      "  \"deep-link://new-url\": string[];\n",
      "export const typedEventNames = {\n  historyUpdatePayload: \"history-update-payload\",\n"
      "  streamPhaseEvent: \"stream-phase-event\",\n  streamTextEvent: \"stream-text-event\",\n} as const;",
      "export type SettingsChangedEvent = {\n  /**\n   * The settings key.\n   */\n  \"setting\": string;\n"
      "  /**\n   * The new value.\n   */\n  \"value\": boolean | string;",
  };
  for (const auto& fragment : expected) EXPECT_NE(client.find(fragment), std::string::npos) << fragment;
}

TEST(PageEventTable, TheTypedEventsRecordsAreRegistered) {
  const bridge::TypedEvents& events = program_typed_events();
  EXPECT_EQ(events.name_of<history::HistoryUpdatePayload>().value(), PageEvents::kHistoryUpdate);
  EXPECT_EQ(history::kHistoryUpdateEvent, "history-update-payload");

  bridge::TypeRegistry types;
  const auto described = events.describe(types);
  EXPECT_EQ(described.size(), PageEvents::kAll.size());
  struct Typed {
    EventName event;
    const char* record;
    std::vector<std::string> fields;  // a tagged union's tag for an enumeration
  };
  const Typed typed[] = {
      {PageEvents::kHistoryUpdate, "HistoryUpdatePayload", {"action"}},
      {PageEvents::kStreamText, "StreamTextEvent", {"committed", "tentative"}},
      {PageEvents::kStreamPhase, "StreamPhaseEvent", {"phase", "kind"}},
  };
  for (const auto& t : typed) {
    SCOPED_TRACE(t.record);
    const auto* record = types.find(t.record);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(described.at(std::string(t.event.text())).reference.name, t.record);
    std::vector<std::string> fields;
    for (const auto& field : record->fields) fields.push_back(field.name);
    if (record->tag) fields.push_back(*record->tag);
    EXPECT_EQ(fields, t.fields);
  }
  for (const auto& [id, definition] : types.entries()) EXPECT_TRUE(definition.has_value()) << id.name;
}

}  // namespace
}  // namespace murmex::commands

#include "commands/event_table.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/history_types.h"
#include "commands/text_commands.h"
#include "models/model_events.h"
#include "models/model_info.h"
#include "text/phrase_notice.h"
#include "transcription/stream_events.h"

// A payload written through a field table is described by it. Payloads
// written by hand are described here, beside the table; a tag type then
// names the JSON they write, so the pages get a type for it all the same.

namespace murmex::transcription {

// The live stream writes these two payloads by hand (stream_events.h).
struct StreamTextEvent {};
struct StreamPhaseEvent {};

MURMEX_NAMED_TYPE(StreamTextEvent, "StreamTextEvent") {
  return bridge::record_type("StreamTextEvent", "The live text of a streaming dictation.", MURMEX_TYPE_LOCATION)
      .field("committed", bridge::describe<std::string>(types), "Text that no longer changes.")
      .field("tentative", bridge::describe<std::string>(types), "Text that may still change.");
}
MURMEX_NAMED_TYPE(StreamPhase, "StreamPhase") {
  (void)types;
  return bridge::enum_type("StreamPhase", {}, MURMEX_TYPE_LOCATION).variant("listening").variant("working");
}
MURMEX_NAMED_TYPE(StreamWorkKind, "StreamWorkKind") {
  (void)types;
  return bridge::enum_type("StreamWorkKind", {}, MURMEX_TYPE_LOCATION).variant("transcribing").variant("polishing");
}
MURMEX_NAMED_TYPE(StreamPhaseEvent, "StreamPhaseEvent") {
  return bridge::record_type("StreamPhaseEvent", "The phase of the streaming card.", MURMEX_TYPE_LOCATION)
      .field("phase", bridge::describe<StreamPhase>(types))
      .field("kind", bridge::describe<std::optional<StreamWorkKind>>(types), "Present while the phase is working.",
             true);
}

}  // namespace murmex::transcription

namespace murmex::models {

MURMEX_NAMED_TYPE(ModelStateEvent, "ModelStateEvent") {
  return bridge::record_type("ModelStateEvent", "A change of the loaded speech model.", MURMEX_TYPE_LOCATION)
      .field("event_type", bridge::describe_member<&ModelStateEvent::event_type>(types),
             "loading_started, loading_completed, loading_failed, unloaded or selection_changed.")
      .field("model_id", bridge::describe_member<&ModelStateEvent::model_id>(types))
      .field("model_name", bridge::describe_member<&ModelStateEvent::model_name>(types))
      .field("error", bridge::describe_member<&ModelStateEvent::error>(types));
}
MURMEX_NAMED_TYPE(DownloadProgress, "DownloadProgress") {
  return bridge::record_type("DownloadProgress", "How far a model download is.", MURMEX_TYPE_LOCATION)
      .field("model_id", bridge::describe_member<&DownloadProgress::model_id>(types))
      .field("downloaded", bridge::describe_member<&DownloadProgress::downloaded>(types))
      .field("total", bridge::describe_member<&DownloadProgress::total>(types))
      .field("percentage", bridge::describe_member<&DownloadProgress::percentage>(types));
}

struct ModelErrorEvent {};  // emit_model_error_event
MURMEX_NAMED_TYPE(ModelErrorEvent, "ModelErrorEvent") {
  return bridge::record_type("ModelErrorEvent", "A model download or extraction that failed.", MURMEX_TYPE_LOCATION)
      .field("model_id", bridge::describe<std::string>(types))
      .field("error", bridge::describe<std::string>(types));
}
struct DefaultModelProgress {};  // default_model.cpp
MURMEX_NAMED_TYPE(DefaultModelProgress, "DefaultModelProgress") {
  return bridge::record_type("DefaultModelProgress", "How far the default model's download is.", MURMEX_TYPE_LOCATION)
      .field("downloaded", bridge::describe<std::uint64_t>(types), "Bytes of the model file on disk so far.")
      .field("total", bridge::describe<std::uint64_t>(types), "The model file's size.");
}

}  // namespace murmex::models

namespace murmex::commands {
namespace {

// Payloads written by hand in the dictation, shortcut and overlay code.
struct OverlayHintEvent {};
MURMEX_NAMED_TYPE(OverlayHintEvent, "OverlayHintEvent") {
  return bridge::record_type("OverlayHintEvent", "A hint shown in the recording overlay.", MURMEX_TYPE_LOCATION)
      .field("key", bridge::describe<std::string>(types))
      .field("count", bridge::describe<std::optional<std::uint32_t>>(types), "Only when the hint has a count.", true)
      .field("ms", bridge::describe<std::uint64_t>(types), "How long the hint shows.");
}
struct OverlayErrorEvent {};
MURMEX_NAMED_TYPE(OverlayErrorEvent, "OverlayErrorEvent") {
  return bridge::record_type("OverlayErrorEvent", "The error card of the recording overlay.", MURMEX_TYPE_LOCATION)
      .field("kind", bridge::describe<std::string>(types));
}
struct RecordingErrorEvent {};
MURMEX_NAMED_TYPE(RecordingErrorEvent, "RecordingErrorEvent") {
  return bridge::record_type("RecordingErrorEvent", "A recording that could not start.", MURMEX_TYPE_LOCATION)
      .field("error_type", bridge::describe<std::string>(types))
      .field("detail", bridge::describe<std::string>(types));
}
struct SettingsChangedEvent {};
MURMEX_NAMED_TYPE(SettingsChangedEvent, "SettingsChangedEvent") {
  return bridge::record_type("SettingsChangedEvent", "A setting changed by the native side.", MURMEX_TYPE_LOCATION)
      .field("setting", bridge::describe<std::string>(types), "The settings key.")
      .field("value", bridge::TypeDescription::one_of({bridge::describe<bool>(types), bridge::describe<std::string>(types)}),
             "The new value.")
      .field("reset_bindings", bridge::describe<std::optional<std::vector<std::string>>>(types),
             "After a switch of keyboard implementation: the bindings reset to their defaults.", true);
}
struct ReviewTextEvent {};
MURMEX_NAMED_TYPE(ReviewTextEvent, "ReviewTextEvent") {
  return bridge::record_type("ReviewTextEvent", "The text the review card shows.", MURMEX_TYPE_LOCATION)
      .field("text", bridge::describe<std::string>(types))
      .field("ai_available", bridge::describe<bool>(types));
}
struct KeyRecordingEvent {};
MURMEX_NAMED_TYPE(KeyRecordingEvent, "KeyRecordingEvent") {
  return bridge::record_type("KeyRecordingEvent", "One key transition while a hotkey is being recorded.",
                             MURMEX_TYPE_LOCATION)
      .field("modifiers", bridge::describe<std::vector<std::string>>(types))
      .field("key", bridge::describe<std::optional<std::string>>(types))
      .field("is_key_down", bridge::describe<bool>(types))
      .field("hotkey_string", bridge::describe<std::string>(types));
}

// The window host's size, as the shell sends it when a window was resized.
struct WindowSizeEvent {};
MURMEX_NAMED_TYPE(WindowSizeEvent, "PhysicalSize") {
  return bridge::record_type("PhysicalSize", "A window's size in physical pixels.", MURMEX_TYPE_LOCATION)
      .field("width", bridge::describe<std::uint32_t>(types))
      .field("height", bridge::describe<std::uint32_t>(types));
}

using bridge::event_row;
using bridge::typed_event_row;
using platform::PageEvents;
using Null = std::monostate;
using ModelId = std::string;

constexpr bridge::EventRow kEvents[] = {
    event_row<bool>(PageEvents::kDictationState),
    event_row<std::string>(PageEvents::kShowOverlay),  // the overlay state
    event_row<Null>(PageEvents::kHideOverlay),
    event_row<OverlayHintEvent>(PageEvents::kOverlayHint),
    event_row<OverlayErrorEvent>(PageEvents::kOverlayError),
    event_row<RecordingErrorEvent>(PageEvents::kRecordingError),
    event_row<std::string>(PageEvents::kTranscriptionError),
    event_row<Null>(PageEvents::kPasteError),
    event_row<std::vector<std::optional<float>>>(PageEvents::kMicLevel),  // a level that is not finite is null
    typed_event_row<transcription::StreamTextEvent>(PageEvents::kStreamText),
    typed_event_row<transcription::StreamPhaseEvent>(PageEvents::kStreamPhase),
    typed_event_row<history::HistoryUpdatePayload>(PageEvents::kHistoryUpdate),
    event_row<models::ModelStateEvent>(PageEvents::kModelStateChanged),
    event_row<models::DownloadProgress>(PageEvents::kModelDownloadProgress),
    event_row<ModelId>(PageEvents::kModelVerificationStarted),
    event_row<ModelId>(PageEvents::kModelVerificationCompleted),
    event_row<ModelId>(PageEvents::kModelExtractionStarted),
    event_row<ModelId>(PageEvents::kModelExtractionCompleted),
    event_row<models::ModelErrorEvent>(PageEvents::kModelExtractionFailed),
    event_row<ModelId>(PageEvents::kModelDownloadComplete),
    event_row<models::ModelErrorEvent>(PageEvents::kModelDownloadFailed),
    event_row<ModelId>(PageEvents::kModelDownloadCancelled),
    event_row<ModelId>(PageEvents::kModelDeleted),
    event_row<Null>(PageEvents::kModelsUpdated),
    event_row<models::DefaultModelProgress>(PageEvents::kDefaultModelProgress),
    event_row<SettingsChangedEvent>(PageEvents::kSettingsChanged),
    event_row<Null>(PageEvents::kCheckForUpdates),
    event_row<Null>(PageEvents::kMainWindowOpened),
    event_row<ReviewTextEvent>(PageEvents::kReviewText),
    event_row<Null>(PageEvents::kReviewHide),
    event_row<text::PhraseInsertedNotice>(PageEvents::kPhraseInserted),
    event_row<Null>(PageEvents::kPhraseImportPending),
    event_row<Null>(PageEvents::kPhrasesChanged),
    event_row<text::CleanupPrefsView>(PageEvents::kCleanupPrefsChanged),
    event_row<Null>(PageEvents::kUsageChanged),
    event_row<float>(PageEvents::kMicTestLevel),  // the loudest band, 0 to 1
    event_row<Null>(PageEvents::kMicTestEnded),
    event_row<KeyRecordingEvent>(PageEvents::kBriskoKeysEvent),
    event_row<std::vector<std::string>>(PageEvents::kDeepLinkNewUrl),  // the new link
    event_row<Null>(PageEvents::kLlmModelsUpdated),
    event_row<WindowSizeEvent>(PageEvents::kWindowResized),
};

// Every event the program can send has exactly one row, in the list's order,
// so an event without a payload type cannot be added.
constexpr bool rows_follow_the_event_list() {
  if (std::size(kEvents) != PageEvents::kAll.size()) return false;
  for (std::size_t i = 0; i < std::size(kEvents); ++i)
    if (!(kEvents[i].name == PageEvents::kAll[i])) return false;
  return true;
}
static_assert(rows_follow_the_event_list(), "one row per page event, in the order of PageEvents::kAll");

}  // namespace

const bridge::TypedEvents& program_typed_events() {
  static const bridge::TypedEvents events(kEvents);
  return events;
}

}  // namespace murmex::commands

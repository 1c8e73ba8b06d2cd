#include "commands/event_table.h"

#include <iterator>

#include "assist/llm_catalog.h"
#include "audio/visualizer.h"
#include "commands/history_types.h"
#include "commands/mic_test_commands.h"
#include "commands/text_commands.h"
#include "delivery/paste_delivery.h"
#include "dictation/dictation_events.h"
#include "history/usage_counter.h"
#include "models/model_events.h"
#include "models/model_info.h"
#include "phrases/pack_fetch.h"
#include "phrases/phrase_import.h"
#include "platform/shell_events.h"
#include "settings/settings_events.h"
#include "shortcuts/key_hook_shortcuts.h"
#include "text/cleanup_prefs.h"
#include "text/phrase_notice.h"
#include "transcription/stream_events.h"

// Each row is the payload type its senders emit: the event's name and the
// pages' type of its payload both come from there.

namespace murmex::commands {
namespace {

using bridge::event_row;
using bridge::typed_event_row;
using platform::PageEvents;

constexpr bridge::EventRow kEvents[] = {
    event_row<dictation::DictationStateEvent>(),
    event_row<platform::ShowOverlayEvent>(),
    event_row<platform::HideOverlayEvent>(),
    event_row<platform::OverlayHintEvent>(),
    event_row<dictation::OverlayErrorEvent>(),
    event_row<dictation::RecordingErrorEvent>(),
    event_row<dictation::TranscriptionErrorEvent>(),
    event_row<delivery::PasteErrorEvent>(),
    event_row<audio::MicLevelEvent>(),
    typed_event_row<transcription::StreamTextEvent>(),
    typed_event_row<transcription::StreamPhaseEvent>(),
    typed_event_row<history::HistoryUpdatePayload>(),
    event_row<models::ModelStateEvent>(),
    event_row<models::DownloadProgress>(),
    event_row<models::VerificationStartedEvent>(),
    event_row<models::VerificationCompletedEvent>(),
    event_row<models::ExtractionStartedEvent>(),
    event_row<models::ExtractionCompletedEvent>(),
    event_row<models::ExtractionFailedEvent>(),
    event_row<models::DownloadCompleteEvent>(),
    event_row<models::DownloadFailedEvent>(),
    event_row<models::DownloadCancelledEvent>(),
    event_row<models::ModelDeletedEvent>(),
    event_row<models::ModelsUpdatedEvent>(),
    event_row<models::DefaultModelProgressEvent>(),
    event_row<settings::SettingsChangedEvent>(),
    event_row<platform::CheckForUpdatesEvent>(),
    event_row<platform::MainWindowOpenedEvent>(),
    event_row<dictation::ReviewTextEvent>(),
    event_row<platform::ReviewHideEvent>(),
    event_row<text::PhraseInsertedNotice>(),
    event_row<phrases::PhraseImportPendingEvent>(),
    event_row<phrases::PhrasesChangedEvent>(),
    event_row<text::CleanupPrefsView>(),
    event_row<history::UsageChangedEvent>(),
    event_row<MicTestLevelEvent>(),
    event_row<MicTestEndedEvent>(),
    event_row<shortcuts::KeyRecordingEvent>(),
    event_row<platform::DeepLinkEvent>(),
    event_row<assist::LlmModelsUpdatedEvent>(),
    event_row<platform::WindowResizedEvent>(),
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

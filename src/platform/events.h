// Events to the web pages: a name and a JSON payload, sent to every window or
// to the window with one label. The desktop shell provides the real sink.
//
// Every event the program sends is named in PageEvents below, and a sink takes
// only an EventName, which nothing but that list makes: an event that is not
// in it cannot be sent. The command layer pairs each name with its payload's
// type (commands/event_table.h), from which the pages' client types each one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace murmex::platform {

class EventName {
 public:
  constexpr std::string_view text() const { return text_; }
  constexpr operator std::string_view() const { return text_; }  // NOLINT: reading the name is always safe
  friend constexpr bool operator==(EventName a, EventName b) { return a.text_ == b.text_; }
  friend constexpr bool operator==(EventName a, std::string_view b) { return a.text_ == b; }

 private:
  constexpr explicit EventName(std::string_view text) : text_(text) {}
  friend struct PageEvents;
  friend struct TestEventNames;  // test support only (platform/testing/test_event_names.h)

  std::string_view text_;
};

// The events of the program, in the order of the pages' event list.
struct PageEvents {
  static constexpr EventName kDictationState{"dictation-state"};
  static constexpr EventName kShowOverlay{"show-overlay"};
  static constexpr EventName kHideOverlay{"hide-overlay"};
  static constexpr EventName kOverlayHint{"overlay-hint"};
  static constexpr EventName kOverlayError{"overlay-error"};
  static constexpr EventName kRecordingError{"recording-error"};
  static constexpr EventName kTranscriptionError{"transcription-error"};
  static constexpr EventName kPasteError{"paste-error"};
  static constexpr EventName kMicLevel{"mic-level"};
  static constexpr EventName kStreamText{"stream-text-event"};
  static constexpr EventName kStreamPhase{"stream-phase-event"};
  static constexpr EventName kHistoryUpdate{"history-update-payload"};
  static constexpr EventName kModelStateChanged{"model-state-changed"};
  static constexpr EventName kModelDownloadProgress{"model-download-progress"};
  static constexpr EventName kModelVerificationStarted{"model-verification-started"};
  static constexpr EventName kModelVerificationCompleted{"model-verification-completed"};
  static constexpr EventName kModelExtractionStarted{"model-extraction-started"};
  static constexpr EventName kModelExtractionCompleted{"model-extraction-completed"};
  static constexpr EventName kModelExtractionFailed{"model-extraction-failed"};
  static constexpr EventName kModelDownloadComplete{"model-download-complete"};
  static constexpr EventName kModelDownloadFailed{"model-download-failed"};
  static constexpr EventName kModelDownloadCancelled{"model-download-cancelled"};
  static constexpr EventName kModelDeleted{"model-deleted"};
  static constexpr EventName kModelsUpdated{"models-updated"};
  static constexpr EventName kDefaultModelProgress{"default-model-progress"};
  static constexpr EventName kSettingsChanged{"settings-changed"};
  static constexpr EventName kCheckForUpdates{"check-for-updates"};
  static constexpr EventName kMainWindowOpened{"main-window-opened"};
  static constexpr EventName kReviewText{"review-text"};
  static constexpr EventName kReviewHide{"review-hide"};
  static constexpr EventName kPhraseInserted{"phrase-inserted"};
  static constexpr EventName kPhraseImportPending{"phrase-import-pending"};
  static constexpr EventName kPhrasesChanged{"phrases-changed"};
  static constexpr EventName kCleanupPrefsChanged{"cleanup-prefs-changed"};
  static constexpr EventName kUsageChanged{"usage-changed"};
  static constexpr EventName kMicTestLevel{"mic-test-level"};
  static constexpr EventName kMicTestEnded{"mic-test-ended"};
  static constexpr EventName kBriskoKeysEvent{"brisko-keys-event"};
  static constexpr EventName kDeepLinkNewUrl{"deep-link://new-url"};
  static constexpr EventName kLlmModelsUpdated{"llm-models-updated"};
  // The shell's own: a window's new size, sent to that window's page only.
  static constexpr EventName kWindowResized{"murmex://resize"};

  static constexpr std::array kAll = {
      kDictationState,
      kShowOverlay,
      kHideOverlay,
      kOverlayHint,
      kOverlayError,
      kRecordingError,
      kTranscriptionError,
      kPasteError,
      kMicLevel,
      kStreamText,
      kStreamPhase,
      kHistoryUpdate,
      kModelStateChanged,
      kModelDownloadProgress,
      kModelVerificationStarted,
      kModelVerificationCompleted,
      kModelExtractionStarted,
      kModelExtractionCompleted,
      kModelExtractionFailed,
      kModelDownloadComplete,
      kModelDownloadFailed,
      kModelDownloadCancelled,
      kModelDeleted,
      kModelsUpdated,
      kDefaultModelProgress,
      kSettingsChanged,
      kCheckForUpdates,
      kMainWindowOpened,
      kReviewText,
      kReviewHide,
      kPhraseInserted,
      kPhraseImportPending,
      kPhrasesChanged,
      kCleanupPrefsChanged,
      kUsageChanged,
      kMicTestLevel,
      kMicTestEnded,
      kBriskoKeysEvent,
      kDeepLinkNewUrl,
      kLlmModelsUpdated,
      kWindowResized,
  };
};

// Which windows receive an event.
struct EventTarget {
  std::optional<std::string> window_label;  // none: every window

  static EventTarget all_windows() { return {}; }
  static EventTarget window(std::string label) { return {std::move(label)}; }
  bool operator==(const EventTarget&) const = default;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json` is the payload already written as JSON text, so callers
  // decide exactly how numbers and keys are printed. Fails when the event
  // could not be handed to the windows.
  virtual Status emit(EventName event, const EventTarget& target, std::string payload_json) = 0;

  Status emit_all(EventName event, std::string payload_json) {
    return emit(event, EventTarget::all_windows(), std::move(payload_json));
  }
  Status emit_to(std::string_view window_label, EventName event, std::string payload_json) {
    return emit(event, EventTarget::window(std::string(window_label)), std::move(payload_json));
  }
};

}  // namespace murmex::platform

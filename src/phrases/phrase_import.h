// A validated phrase pack parked for review under a token, its preview against
// the library (conflicts and keep-both shortcuts), and the apply that writes
// the user's choices in one transaction.
//
// Lock order: the state's lock is taken before any phrase-database access and
// never the other way round.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "phrases/pack_format.h"
#include "phrases/phrase_manager.h"
#include "phrases/phrase_store.h"
#include "platform/page_event.h"

namespace murmex::json {
struct RecordSpec;
struct EnumSpec;
}  // namespace murmex::json

namespace murmex::phrases {

// The phrase library changed; the pages read it again.
using PhrasesChangedEvent = platform::NullEvent<platform::PageEvents::kPhrasesChanged>;

// The log target of a pack's import, from a file or from a link.
inline constexpr const char* kPhraseImportLogTarget = "murmex_app_lib::commands::phrase_import";

enum class ImportOrigin { Link, File };

struct ParkedImport {
  ValidatedPack pack;
  std::uint32_t token = 0;
  ImportOrigin origin = ImportOrigin::File;
};

struct ImportConflict {
  std::int64_t existing_id = 0;
  std::string existing_preview;
  std::string keep_both_key;
  // The item's aliases left out when it replaces the existing phrase.
  std::vector<std::string> replace_dropped_aliases;
};

struct ImportPreviewItem {
  std::uint32_t index = 0;
  std::string phrase_id;
  std::string key;
  std::vector<std::string> aliases;
  std::string preview;
  std::string license;
  std::string contributor;
  std::optional<ImportConflict> conflict;
  // The item's aliases left out when it is added as a new phrase (import, or
  // keep both). Both lists assume every other item keeps its default choice.
  std::vector<std::string> dropped_aliases;
};

struct PhraseImportPreview {
  std::uint32_t token = 0;
  ImportOrigin origin = ImportOrigin::File;
  std::string pack_id;
  std::string pack_version;
  std::vector<ImportPreviewItem> items;
  std::uint32_t library_count = 0;
};

struct PendingPhraseImport {
  std::optional<PhraseImportPreview> preview;
  std::optional<std::string> error;
};

class PhraseImportState {
 public:
  // Created empty at start-up; `last_issued_token` lets tests start near the wrap.
  explicit PhraseImportState(std::uint32_t last_issued_token = 0) : last_issued_token_(last_issued_token) {}
  void park_import(ValidatedPack pack, ImportOrigin origin);
  void reject_import(std::string error_text);
  // The parked import when its token matches; nothing is parked afterwards.
  std::optional<ParkedImport> take(std::uint32_t token);
  // Runs `fn` with the parked import (or null) under the state's lock.
  template <typename F>
  auto with_parked(F fn) {
    std::lock_guard lock(mutex_);
    return fn(parked_ ? &*parked_ : nullptr);
  }
  // Takes the one-shot error and, under the same lock, runs `fn` on the parked import.
  template <typename F>
  auto take_error_with_parked(F fn) {
    std::lock_guard lock(mutex_);
    std::optional<std::string> error = std::exchange(error_, std::nullopt);
    return fn(std::move(error), parked_ ? &*parked_ : nullptr);
  }
  void cancel(std::uint32_t token);

 private:
  std::mutex mutex_;
  std::optional<ParkedImport> parked_;
  std::optional<std::string> error_;
  std::uint32_t last_issued_token_ = 0;
};

inline constexpr std::size_t kPreviewChars = 240;

// The key form imported shortcuts are compared in: the form typed triggers
// are matched in, so an import can never take over an existing trigger.
std::string import_key_form(std::string_view key);

std::optional<std::int64_t> find_conflicting_phrase(const std::vector<PhraseKey>& library, std::string_view key);
std::string make_keep_both_key(std::string_view key, const std::unordered_set<std::string>& taken);
std::string preview_text(std::string_view text);

Result<PhraseImportPreview> build_import_preview(const PhraseManager& manager, const ParkedImport& parked);

// The commands.
Result<PendingPhraseImport> get_pending_phrase_import(PhraseImportState& state, const PhraseManager& manager);
void cancel_phrase_import(PhraseImportState& state, std::uint32_t token);

enum class ImportAction { Import, Skip, KeepBoth, Replace };

struct ImportChoice {
  std::uint32_t index = 0;
  ImportAction action = ImportAction::Import;
};

struct ImportOutcome {
  std::uint32_t added = 0;
  std::uint32_t replaced = 0;
  std::uint32_t skipped = 0;
  std::vector<std::pair<std::string, std::string>> renamed;
  // Every alias left out of a written phrase: [key in the pack, alias], in pack order.
  std::vector<std::pair<std::string, std::string>> dropped_aliases;
};

inline constexpr const char* kImportStale = "import:stale";
inline constexpr const char* kProvenanceSource = "tellaby";

// Called between the writes of an apply (tests use it to stop a process
// mid-transaction); `written` counts the phrases written so far.
using ApplyProgress = std::function<void(std::size_t written)>;

Result<ImportOutcome> apply_phrase_import(const AppHandle& app, PhraseImportState& state, PhraseManager& manager,
                                          std::uint32_t token, const std::vector<ImportChoice>& choices,
                                          const ApplyProgress& progress = {});

// The reply and argument forms, through field tables and name lists: origins
// "link" and "file", actions "import", "skip", "keep_both" and "replace".
const json::EnumSpec& json_enum_names(ImportOrigin);
const json::EnumSpec& json_enum_names(ImportAction);
const json::RecordSpec& json_fields(const ImportConflict*);
const json::RecordSpec& json_fields(const ImportPreviewItem*);
const json::RecordSpec& json_fields(const PhraseImportPreview*);
const json::RecordSpec& json_fields(const PendingPhraseImport*);
const json::RecordSpec& json_fields(const ImportOutcome*);
const json::RecordSpec& json_fields(const ImportChoice*);

}  // namespace murmex::phrases

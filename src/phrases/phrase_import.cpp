#include "phrases/phrase_import.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <fmt/core.h>

#include "common/json_record.h"
#include "common/log.h"
#include "common/unicode.h"
#include "phrases/phrase_check.h"
#include "phrases/phrase_editing.h"
#include "platform/events.h"
#include "settings/field_commands.h"

namespace murmex::phrases {

// ---- the parked import ------------------------------------------------------

void PhraseImportState::park_import(ValidatedPack pack, ImportOrigin origin) {
  std::lock_guard lock(mutex_);
  last_issued_token_ = last_issued_token_ == UINT32_MAX ? 1 : last_issued_token_ + 1;
  parked_ = ParkedImport{std::move(pack), last_issued_token_, origin};
  error_.reset();
}

void PhraseImportState::reject_import(std::string error_text) {
  std::lock_guard lock(mutex_);
  parked_.reset();
  error_ = std::move(error_text);
}

std::optional<ParkedImport> PhraseImportState::take(std::uint32_t token) {
  std::lock_guard lock(mutex_);
  if (!parked_ || parked_->token != token) return std::nullopt;
  return std::exchange(parked_, std::nullopt);
}

void PhraseImportState::cancel(std::uint32_t token) {
  std::lock_guard lock(mutex_);
  if (parked_ && parked_->token == token) parked_.reset();
}

// ---- keys and previews ---------------------------------------------------------

std::string import_key_form(std::string_view key) { return settings::normalize_token(key); }

namespace {

// The library's keys in comparison form, each with the lowest id that has it.
class LibraryKeys {
 public:
  explicit LibraryKeys(const std::vector<PhraseKey>& library) {
    for (const auto& entry : library) {  // ascending ids: the first id of a form is the lowest
      std::string form = import_key_form(entry.key);
      if (!form.empty()) first_id_.try_emplace(std::move(form), entry.id);
    }
  }
  std::optional<std::int64_t> conflict(std::string_view key) const {
    auto found = first_id_.find(import_key_form(key));
    if (found == first_id_.end()) return std::nullopt;
    return found->second;
  }
  // Every form, for the keys a keep-both shortcut must avoid.
  std::unordered_set<std::string> forms() const {
    std::unordered_set<std::string> out;
    for (const auto& [form, id] : first_id_) out.insert(form);
    return out;
  }

 private:
  std::unordered_map<std::string, std::int64_t> first_id_;
};

std::unordered_set<std::string> taken_keys(const LibraryKeys& library, const ValidatedPack& pack) {
  auto taken = library.forms();
  for (const auto& phrase : pack.phrases) taken.insert(import_key_form(phrase.key));
  return taken;
}

struct PlanStep {
  enum Kind { Add, Replace, Skip } kind = Skip;
  std::string key;            // Add: the key to use
  std::int64_t existing = 0;  // Replace: the library phrase
};

// The step of every pack phrase, in pack order, for the choices in `table`
// (an item without one takes its default). A keep-both key joins `taken` at
// once, so two items never get the same one.
std::vector<PlanStep> plan_import(const LibraryKeys& library, const ValidatedPack& pack,
                                  const std::unordered_map<std::uint32_t, ImportAction>& table,
                                  std::unordered_set<std::string>& taken) {
  std::unordered_set<std::int64_t> replaced_ids;
  std::vector<PlanStep> plan;
  plan.reserve(pack.phrases.size());
  for (std::size_t i = 0; i < pack.phrases.size(); ++i) {
    const auto& phrase = pack.phrases[i];
    const auto existing = library.conflict(phrase.key);
    auto entry = table.find(static_cast<std::uint32_t>(i));
    const ImportAction action =
        entry != table.end() ? entry->second : (existing ? ImportAction::Skip : ImportAction::Import);
    PlanStep step;
    if (!existing) {
      step = action == ImportAction::Skip ? PlanStep{} : PlanStep{PlanStep::Add, phrase.key, 0};
    } else if (action == ImportAction::KeepBoth) {
      step = PlanStep{PlanStep::Add, make_keep_both_key(phrase.key, taken), 0};
      taken.insert(import_key_form(step.key));
    } else if (action == ImportAction::Replace && replaced_ids.insert(*existing).second) {
      step = PlanStep{PlanStep::Replace, {}, *existing};
    }
    plan.push_back(std::move(step));
  }
  return plan;
}

// Who says each spoken alias once an apply is done: the library phrases that
// keep their aliases and the pack phrases written. Imported aliases are
// decided against this whole picture, so neither the order of the pack nor a
// phrase replaced further down it changes what is left out.
class SpokenAliases {
 public:
  struct Owner {
    bool from_pack = false;
    std::int64_t id = 0;  // the library id, or the position in the pack
    bool operator==(const Owner&) const = default;
  };
  struct Split {
    std::vector<std::string> kept;
    std::vector<std::string> left_out;
  };

  SpokenAliases(const std::vector<PhraseRecord>& library, const ValidatedPack& pack, const std::vector<PlanStep>& plan,
                const FieldCommandLists& commands)
      : commands_(compile_field_commands(commands.next, commands.previous)) {
    std::unordered_set<std::int64_t> replaced;
    for (const auto& step : plan)
      if (step.kind == PlanStep::Replace) replaced.insert(step.existing);
    for (const auto& record : library)
      if (!replaced.count(record.id)) add(record.aliases, {false, record.id});
    for (std::size_t i = 0; i < plan.size(); ++i)
      if (plan[i].kind != PlanStep::Skip) add(pack.phrases[i].aliases, {true, static_cast<std::int64_t>(i)});
  }

  // The aliases pack phrase `index` is written with, and those left out: an
  // alias that breaks the editor's rules, repeats one before it, or is said by
  // any other phrase (a pack phrase that shares it loses it as well). The
  // library phrase `replacing` overwrites does not count: its aliases go.
  Split split(std::size_t index, const std::vector<std::string>& aliases,
              std::optional<std::int64_t> replacing) const {
    const Owner self{true, static_cast<std::int64_t>(index)};
    Split out;
    std::vector<std::vector<std::string>> seen;
    for (const auto& alias : aliases) {
      auto words = settings::split_words_and_hyphens(alias);
      if (words.empty()) {
        out.kept.push_back(alias);  // inert, as in the editor
        continue;
      }
      bool clash = std::find(seen.begin(), seen.end(), words) != seen.end() ||
                   alias_rule_issue(words, commands_).has_value();
      if (!clash) {
        auto owners = owners_.find(join_words(words));
        if (owners != owners_.end())
          clash = std::any_of(owners->second.begin(), owners->second.end(), [&](const Owner& owner) {
            return !(owner == self) && !(replacing && owner == Owner{false, *replacing});
          });
      }
      (clash ? out.left_out : out.kept).push_back(alias);
      seen.push_back(std::move(words));
    }
    return out;
  }

 private:
  void add(const std::vector<std::string>& aliases, Owner owner) {
    for (const auto& alias : aliases) {
      const auto words = settings::split_words_and_hyphens(alias);
      if (words.empty()) continue;
      auto& owners = owners_[join_words(words)];
      if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
    }
  }

  std::vector<SpokenFieldCommand> commands_;
  std::unordered_map<std::string, std::vector<Owner>> owners_;
};

}  // namespace

std::optional<std::int64_t> find_conflicting_phrase(const std::vector<PhraseKey>& library, std::string_view key) {
  return LibraryKeys(library).conflict(key);
}

std::string make_keep_both_key(std::string_view key, const std::unordered_set<std::string>& taken) {
  for (std::uint64_t n = 2;; ++n) {
    const std::string number = std::to_string(n);
    // Keys are counted in characters; pack keys are ASCII, so bytes serve.
    std::size_t keep = 0, chars = 0, pos = 0;
    while (pos < key.size() && chars < 64 - number.size()) {
      unicode::next_code_point(key, pos);
      keep = pos;
      ++chars;
    }
    std::string candidate = std::string(key.substr(0, keep)) + number;
    if (taken.empty() || !taken.count(import_key_form(candidate))) return candidate;
  }
}

std::string preview_text(std::string_view text) {
  std::size_t pos = 0, count = 0;
  while (pos < text.size() && count < kPreviewChars) {
    unicode::next_code_point(text, pos);
    ++count;
  }
  if (pos >= text.size()) return std::string(text);
  return std::string(text.substr(0, pos)) + "\xE2\x80\xA6";
}

Result<PhraseImportPreview> build_import_preview(const PhraseManager& manager, const ParkedImport& parked) {
  std::vector<PhraseRecord> records;
  {
    auto db = open_phrase_db(manager.db_path());
    if (!db) return std::move(db).take_error();
    auto loaded = load_phrase_records(*db);
    if (!loaded) return std::move(loaded).take_error();
    records = std::move(*loaded);
  }
  std::vector<PhraseKey> keys;
  {
    auto db = open_phrase_db(manager.db_path());
    if (!db) return std::move(db).take_error();
    auto read = read_phrase_keys(*db);
    if (!read) return std::move(read).take_error();
    keys = std::move(*read);
  }
  const LibraryKeys library(keys);
  const auto taken = taken_keys(library, parked.pack);
  // What is left out is told against the apply the dialog starts from: every
  // item on its default choice.
  auto defaults_taken = taken;
  const auto defaults = plan_import(library, parked.pack, {}, defaults_taken);
  const SpokenAliases spoken(records, parked.pack, defaults, manager.copy_field_commands());
  std::unordered_map<std::int64_t, const PhraseRecord*> by_id;
  for (const auto& record : records) by_id.emplace(record.id, &record);

  PhraseImportPreview preview;
  preview.token = parked.token;
  preview.origin = parked.origin;
  preview.pack_id = parked.pack.id;
  preview.pack_version = parked.pack.version;
  preview.library_count = static_cast<std::uint32_t>(records.size());
  for (std::size_t i = 0; i < parked.pack.phrases.size(); ++i) {
    const auto& phrase = parked.pack.phrases[i];
    ImportPreviewItem item;
    item.index = static_cast<std::uint32_t>(i);
    item.phrase_id = phrase.id;
    item.key = phrase.key;
    item.aliases = phrase.aliases;
    item.preview = preview_text(phrase.expansion);
    item.license = phrase.license;
    item.contributor = phrase.contributor;
    item.dropped_aliases = spoken.split(i, phrase.aliases, std::nullopt).left_out;
    if (auto existing = library.conflict(phrase.key)) {
      auto record = by_id.find(*existing);
      item.conflict = ImportConflict{*existing,
                                     record == by_id.end() ? std::string() : preview_text(record->second->expansion),
                                     make_keep_both_key(phrase.key, taken),
                                     spoken.split(i, phrase.aliases, *existing).left_out};
    }
    preview.items.push_back(std::move(item));
  }
  return preview;
}

Result<PendingPhraseImport> get_pending_phrase_import(PhraseImportState& state, const PhraseManager& manager) {
  return state.take_error_with_parked(
      [&](std::optional<std::string> error, const ParkedImport* parked) -> Result<PendingPhraseImport> {
        PendingPhraseImport pending;
        pending.error = std::move(error);
        if (parked) {
          auto preview = build_import_preview(manager, *parked);
          if (!preview) return std::move(preview).take_error();
          pending.preview = std::move(*preview);
        }
        return pending;
      });
}

void cancel_phrase_import(PhraseImportState& state, std::uint32_t token) { state.cancel(token); }

// ---- apply -------------------------------------------------------------------

namespace {

Status record_provenance(sqlite::Connection& db, std::int64_t phrase_id, const ValidatedPack& pack,
                         std::size_t index, std::int64_t imported_at) {
  const auto& phrase = pack.phrases[index];
  return db.execute(
      "INSERT OR REPLACE INTO phrase_provenance (phrase_id, source, source_slug, source_version, source_phrase_id, "
      "source_revision, imported_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      phrase_id, kProvenanceSource, pack.id, pack.version, phrase.id, static_cast<std::int64_t>(phrase.revision),
      imported_at);
}

}  // namespace

Result<ImportOutcome> apply_phrase_import(const AppHandle& app, PhraseImportState& state, PhraseManager& manager,
                                          std::uint32_t token, const std::vector<ImportChoice>& choices,
                                          const ApplyProgress& progress) {
  auto parked = state.take(token);
  if (!parked) return Error{kImportStale};
  const ValidatedPack& pack = parked->pack;

  std::unordered_map<std::uint32_t, ImportAction> table;
  for (const auto& choice : choices)
    if (choice.index < pack.phrases.size()) table[choice.index] = choice.action;

  auto db = open_phrase_db(manager.db_path());
  if (!db) return std::move(db).take_error();
  // The write lock comes first, so conflicts, keys, positions and writes all
  // rest on one unchanging library.
  auto tx = sqlite::Transaction::begin(*db, sqlite::TransactionKind::Immediate);
  if (!tx) return std::move(tx).take_error();
  auto keys = read_phrase_keys(*db);
  if (!keys) return std::move(keys).take_error();
  const LibraryKeys library(*keys);
  auto records = load_phrase_records(*db);
  if (!records) return std::move(records).take_error();
  auto taken = taken_keys(library, pack);
  const std::vector<PlanStep> plan = plan_import(library, pack, table, taken);
  const SpokenAliases spoken(*records, pack, plan, manager.copy_field_commands());

  auto sort_order = next_sort_order(*db);
  if (!sort_order) return std::move(sort_order).take_error();
  const auto imported_at =
      std::chrono::duration_cast<std::chrono::seconds>(app.clock().wall_now().time_since_epoch()).count();

  ImportOutcome outcome;
  std::size_t written = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& phrase = pack.phrases[i];
    const PlanStep& step = plan[i];
    if (step.kind == PlanStep::Skip) {
      ++outcome.skipped;
      continue;
    }
    const auto replacing = step.kind == PlanStep::Replace ? std::optional(step.existing) : std::nullopt;
    const auto aliases = spoken.split(i, phrase.aliases, replacing);
    if (step.kind == PlanStep::Add) {
      auto id = insert_phrase_row(*db, step.key, aliases.kept, phrase.expansion, (*sort_order)++);
      if (!id) return std::move(id).take_error();
      if (auto recorded = record_provenance(*db, *id, pack, i, imported_at); !recorded)
        return std::move(recorded).take_error();
      ++outcome.added;
      if (step.key != phrase.key) outcome.renamed.emplace_back(phrase.key, step.key);
    } else {
      if (auto updated = db->execute("UPDATE phrases SET aliases = ?1, expansion = ?2 WHERE id = ?3",
                                     encode_aliases(aliases.kept), phrase.expansion, step.existing);
          !updated)
        return std::move(updated).take_error();
      if (auto recorded = record_provenance(*db, step.existing, pack, i, imported_at); !recorded)
        return std::move(recorded).take_error();
      ++outcome.replaced;
    }
    for (const auto& alias : aliases.left_out) outcome.dropped_aliases.emplace_back(phrase.key, alias);
    if (progress) progress(++written);
  }
  if (auto committed = tx->commit(); !committed) return std::move(committed).take_error();

  if (!outcome.dropped_aliases.empty())
    LOG_WARN(kPhraseImportLogTarget,
             "phrase import: {} spoken alias(es) of pack `{}` left out: they clash with existing triggers",
             outcome.dropped_aliases.size(), pack.id);
  auto rebuilt = manager.rebuild_phrase_set();
  LOG_INFO(kPhraseImportLogTarget, "phrase import: applied pack `{}` v{}: {} added, {} replaced, {} skipped", pack.id,
           pack.version, outcome.added, outcome.replaced, outcome.skipped);
  // The library has changed either way, so the pages are told.
  (void)platform::emit(*app.platform().events, PhrasesChangedEvent{});
  if (!rebuilt) return Error{saved_but_not_active(rebuilt.error())};
  return outcome;
}

// ---- replies -----------------------------------------------------------------

namespace {

constexpr std::string_view kOriginNames[] = {"link", "file"};
constexpr json::EnumSpec kOrigin = json::EnumSpec{kOriginNames}.of_type("ImportOrigin", "Where a parked pack came from.");

constexpr json::FieldSpec kConflictFields[] = {
    json::field<&ImportConflict::existing_id>("existing_id"),
    json::field<&ImportConflict::existing_preview>("existing_preview"),
    json::field<&ImportConflict::keep_both_key>("keep_both_key"),
    json::field<&ImportConflict::replace_dropped_aliases>(
        "replace_dropped_aliases", {}, "The spoken aliases left out when the item replaces the existing phrase."),
};
constexpr json::RecordSpec kConflict{.name = "ImportConflict", .fields = kConflictFields,
                                     .doc = "The library phrase that already has an item's shortcut."};

constexpr json::FieldSpec kItemFields[] = {
    json::field<&ImportPreviewItem::index>("index"),
    json::field<&ImportPreviewItem::phrase_id>("phrase_id"),
    json::field<&ImportPreviewItem::key>("key"),
    json::field<&ImportPreviewItem::aliases>("aliases"),
    json::field<&ImportPreviewItem::preview>("preview"),
    json::field<&ImportPreviewItem::license>("license"),
    json::field<&ImportPreviewItem::contributor>("contributor"),
    json::field<&ImportPreviewItem::conflict>("conflict"),
    json::field<&ImportPreviewItem::dropped_aliases>(
        "dropped_aliases", {},
        "The spoken aliases left out when the item is added (import, or keep both): each clashes with a trigger "
        "already taken, with another phrase of the pack, or repeats one of the item's own; other items are taken at "
        "their default choices."),
};
constexpr json::RecordSpec kItem{.name = "ImportPreviewItem", .fields = kItemFields,
                                 .doc = "One phrase of the parked pack."};

constexpr json::FieldSpec kPreviewFields[] = {
    json::field<&PhraseImportPreview::token>("token"),
    json::field<&PhraseImportPreview::origin>("origin"),
    json::field<&PhraseImportPreview::pack_id>("pack_id"),
    json::field<&PhraseImportPreview::pack_version>("pack_version"),
    json::field<&PhraseImportPreview::items>("items"),
    json::field<&PhraseImportPreview::library_count>("library_count"),
};
constexpr json::RecordSpec kPreview{.name = "PhraseImportPreview", .fields = kPreviewFields,
                                    .doc = "The parked pack as the import dialog shows it."};

constexpr json::FieldSpec kPendingFields[] = {
    json::field<&PendingPhraseImport::preview>("preview", {}, "The parked pack, if any."),
    json::field<&PendingPhraseImport::error>(
        "error", {}, "The last import failure as \"import:<code>|<detail>\"; reported once, then cleared."),
};
constexpr json::RecordSpec kPending{.name = "PendingPhraseImport", .fields = kPendingFields,
                                    .doc = "What the import dialog is handed: the parked pack and the last failure."};

// A renamed phrase is written as the pair [key in the pack, key given]; an
// alias left out as [key in the pack, alias].
struct KeyPairCodec {
  static bool read(json::Reader& reader, std::pair<std::string, std::string>& out) {
    std::vector<std::string> pair;
    if (!json::List<json::String>::read(reader, pair)) return false;
    if (pair.size() != 2) return reader.invalid_length(pair.size(), "a pair of keys");
    out = {std::move(pair[0]), std::move(pair[1])};
    return true;
  }
  static void write(json::Sink& sink, const std::pair<std::string, std::string>& pair) {
    sink.begin_array();
    sink.string(pair.first);
    sink.string(pair.second);
    sink.end_array();
  }
};

constexpr json::FieldSpec kOutcomeFields[] = {
    json::field<&ImportOutcome::added>("added"),
    json::field<&ImportOutcome::replaced>("replaced"),
    json::field<&ImportOutcome::skipped>("skipped"),
    json::field<&ImportOutcome::renamed, json::List<KeyPairCodec>>(
        "renamed", {}, "The items added under a suffixed shortcut: the pack's key and the key used."),
    json::field<&ImportOutcome::dropped_aliases, json::List<KeyPairCodec>>(
        "dropped_aliases", {}, "The spoken aliases left out of the phrases written: the pack's key and the alias."),
};
constexpr json::RecordSpec kOutcome{.name = "ImportOutcome", .fields = kOutcomeFields,
                                    .doc = "What an applied import did, for the dialog's closing summary."};

constexpr std::string_view kActionNames[] = {"import", "skip", "keep_both", "replace"};
// In the order of the names.
constexpr std::string_view kActionDocs[] = {
    "Add the item; the default for an item whose shortcut is free.",
    "Leave the item out; the default for an item whose shortcut is already in the library.",
    "Add the item under a suffixed shortcut (the preview's `keep_both_key`).",
    "Overwrite the existing phrase that has this shortcut.",
};
constexpr json::EnumSpec kAction = json::EnumSpec{kActionNames}.of_type(
    "ImportAction", "The user's per-item choice in the import dialog.", kActionDocs);

constexpr json::FieldSpec kChoiceFields[] = {
    json::field<&ImportChoice::index>("index", json::required),
    json::field<&ImportChoice::action>("action", json::required),
};
constexpr json::RecordSpec kChoice{.name = "ImportChoice", .fields = kChoiceFields,
                                   .doc = "The user's decision for one item of the parked pack."};

}  // namespace

const json::EnumSpec& json_enum_names(ImportOrigin) { return kOrigin; }
const json::RecordSpec& json_fields(const ImportConflict*) { return kConflict; }
const json::RecordSpec& json_fields(const ImportPreviewItem*) { return kItem; }
const json::RecordSpec& json_fields(const PhraseImportPreview*) { return kPreview; }
const json::RecordSpec& json_fields(const PendingPhraseImport*) { return kPending; }
const json::RecordSpec& json_fields(const ImportOutcome*) { return kOutcome; }
const json::EnumSpec& json_enum_names(ImportAction) { return kAction; }
const json::RecordSpec& json_fields(const ImportChoice*) { return kChoice; }

}  // namespace murmex::phrases

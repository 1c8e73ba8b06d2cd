#include "phrases/phrase_manager.h"

#include "phrases/phrase_store.h"

namespace murmex::phrases {
PhraseManager::PhraseManager(std::filesystem::path db_path, FieldCommandLists field_commands)
    : db_path_(std::move(db_path)),
      phrase_set_(std::make_shared<const PhraseSet>()),
      field_commands_(std::move(field_commands)) {}

Result<std::shared_ptr<PhraseManager>> PhraseManager::create(const std::filesystem::path& data_dir,
                                                             FieldCommandLists field_commands,
                                                             const StarterPackSource& starter_pack) {
  std::shared_ptr<PhraseManager> manager(new PhraseManager(data_dir / kPhraseDbFileName, std::move(field_commands)));
  {
    auto db = open_phrase_db(manager->db_path_);
    if (!db) return std::move(db).take_error();
    if (auto prepared = prepare_phrase_db(*db); !prepared) return std::move(prepared).take_error();
  }
  const std::vector<StarterPhrase> starter = starter_pack ? starter_pack() : std::vector<StarterPhrase>{};
  {
    auto db = open_phrase_db(manager->db_path_);
    if (!db) return std::move(db).take_error();
    auto count = db->query_int64("SELECT COUNT(*) FROM phrases");
    if (!count) return std::move(count).take_error();
    if (*count == 0) {
      for (std::size_t i = 0; i < starter.size(); ++i) {
        auto id = insert_phrase_row(*db, starter[i].key, starter[i].aliases, starter[i].expansion,
                                    static_cast<std::int64_t>(i));
        if (!id) return std::move(id).take_error();
      }
    }
  }
  if (auto rebuilt = manager->rebuild_phrase_set(); !rebuilt) return std::move(rebuilt).take_error();
  return manager;
}

Result<std::shared_ptr<PhraseManager>> PhraseManager::create(const std::filesystem::path& data_dir,
                                                             const settings::AppSettings& settings,
                                                             const StarterPackSource& starter_pack) {
  return create(data_dir, {settings.field_next_commands, settings.field_previous_commands}, starter_pack);
}

std::shared_ptr<const PhraseSet> PhraseManager::current() const {
  std::lock_guard lock(set_mutex_);
  return phrase_set_;
}

FieldCommandLists PhraseManager::copy_field_commands() const {
  std::lock_guard lock(commands_mutex_);
  return field_commands_;
}

void PhraseManager::set_field_commands(std::vector<std::string> next, std::vector<std::string> previous) {
  std::lock_guard lock(commands_mutex_);
  field_commands_.next = std::move(next);
  field_commands_.previous = std::move(previous);
}

Status PhraseManager::rebuild_phrase_set() {
  // One rebuild at a time: each reads the library only after the previous one
  // has swapped its set in, so the last to finish holds the latest library.
  std::lock_guard rebuild(rebuild_mutex_);
  PhraseSources library;
  {
    auto db = open_phrase_db(db_path_);
    if (!db) return std::move(db).take_error();
    auto loaded = load_phrase_sources(*db);
    if (!loaded) return std::move(loaded).take_error();
    library = std::move(*loaded);
  }
  const FieldCommandLists commands = copy_field_commands();
  auto set = std::make_shared<PhraseSet>(compile_phrase_set(library.sources, library.ids));
  set->field_commands = compile_field_commands(commands.next, commands.previous);
  std::shared_ptr<const PhraseSet> frozen = std::move(set);
  {
    std::lock_guard lock(set_mutex_);
    phrase_set_.swap(frozen);
  }
  return {};  // the old set (in `frozen`) is released outside the lock
}

}  // namespace murmex::phrases

// The phrase library service: owns the path of phrases.db, the compiled
// phrase set in force and the spoken field commands it was compiled with.
//
// Locks: `set_mutex_` guards only the set pointer and `commands_mutex_` only
// the two command lists; neither is held with the other, nor during database
// work or compilation. `rebuild_mutex_` serialises whole rebuilds so the set
// left in force is always the one compiled from the latest library.
// `field_save_mutex_` serialises field-command saves (settings write, list
// replacement and rebuild) and is taken before `rebuild_mutex_`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brand/starter_pack.h"
#include "common/result.h"
#include "phrases/phrase_set.h"
#include "settings/app_settings.h"

namespace murmex::phrases {

// One phrase of the starter pack that an empty library is seeded with.
using StarterPhrase = brand::StarterPhrase;

// Where the starter phrases come from: the program passes
// brand::parse_starter_pack; tests pass packs of their own.
using StarterPackSource = std::function<std::vector<StarterPhrase>()>;

struct FieldCommandLists {
  std::vector<std::string> next;
  std::vector<std::string> previous;
};

class PhraseManager {
 public:
  // Start-up: prepares phrases.db in `data_dir`, seeds an empty library from
  // the starter pack and compiles the first set. Errors carry the cause; the
  // caller stops start-up with "Failed to initialize phrase manager".
  static Result<std::shared_ptr<PhraseManager>> create(const std::filesystem::path& data_dir,
                                                       FieldCommandLists field_commands,
                                                       const StarterPackSource& starter_pack);

  // The same, with the field commands in force taken from the settings record.
  static Result<std::shared_ptr<PhraseManager>> create(const std::filesystem::path& data_dir,
                                                       const settings::AppSettings& settings,
                                                       const StarterPackSource& starter_pack);

  const std::filesystem::path& db_path() const { return db_path_; }

  std::shared_ptr<const PhraseSet> current() const;
  FieldCommandLists copy_field_commands() const;
  void set_field_commands(std::vector<std::string> next, std::vector<std::string> previous);
  // Recompiles from the database and the field commands and makes the result
  // current; on failure the previous set stays in force.
  Status rebuild_phrase_set();

  // Held by a field-command save across its settings write, list replacement and rebuild.
  std::mutex& field_save_mutex() { return field_save_mutex_; }

 private:
  PhraseManager(std::filesystem::path db_path, FieldCommandLists field_commands);

  std::filesystem::path db_path_;
  mutable std::mutex set_mutex_;
  std::shared_ptr<const PhraseSet> phrase_set_;
  mutable std::mutex commands_mutex_;
  FieldCommandLists field_commands_;
  std::mutex rebuild_mutex_;
  std::mutex field_save_mutex_;
};

}  // namespace murmex::phrases

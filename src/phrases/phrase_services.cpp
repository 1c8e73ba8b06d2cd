#include "phrases/phrase_services.h"

#include "phrases/phrase_import.h"
#include "platform/files.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::phrases {

Result<std::shared_ptr<PhraseManager>> manage_phrase_services(const AppHandle& app,
                                                              const StarterPackSource& starter_pack) {
  auto data_dir = settings::app_data_dir(app);
  if (!data_dir) return std::move(data_dir).take_error();
  if (auto created = platform::create_private_folders(*data_dir); !created) return std::move(created).take_error();
  auto manager = PhraseManager::create(*data_dir, settings::get_settings(app), starter_pack);
  if (!manager) return manager;
  app.state().manage(*manager);
  app.state().manage(std::make_shared<PhraseImportState>());
  return manager;
}

std::shared_ptr<const PhraseSet> current_phrase_set(const AppHandle& app, const StarterPackSource& starter_pack) {
  if (auto manager = app.state().get<PhraseManager>()) return manager->current();
  std::vector<PhraseSource> sources;
  if (starter_pack) {
    for (auto& phrase : starter_pack())
      sources.push_back({std::move(phrase.key), std::move(phrase.aliases), std::move(phrase.expansion)});
  }
  auto set = std::make_shared<PhraseSet>(compile_phrase_set(sources, {}));
  const auto settings = settings::get_settings(app);
  set->field_commands = compile_field_commands(settings.field_next_commands, settings.field_previous_commands);
  return set;
}

}  // namespace murmex::phrases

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

}  // namespace murmex::phrases

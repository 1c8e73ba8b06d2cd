#include "phrases/phrase_services.h"

#include "platform/files.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::phrases {

Result<std::shared_ptr<PhraseManager>> open_phrase_library(const AppHandle& app,
                                                           const StarterPackSource& starter_pack) {
  auto data_dir = settings::app_data_dir(app);
  if (!data_dir) return std::move(data_dir).take_error();
  if (auto created = platform::create_private_folders(*data_dir); !created) return std::move(created).take_error();
  return PhraseManager::create(*data_dir, settings::get_settings(app), starter_pack);
}

}  // namespace murmex::phrases

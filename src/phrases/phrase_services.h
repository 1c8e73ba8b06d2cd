// Start-up of the phrase library's services: the library itself and the
// empty import state, registered as managed state, where the page commands
// and the link import look them up.
#pragma once

#include <memory>

#include "app_context/app_handle.h"
#include "brand/starter_pack.h"
#include "common/result.h"
#include "phrases/phrase_manager.h"

namespace murmex::phrases {

// Opens (or seeds) the library in the application data directory with the
// field commands of the stored settings, and registers it together with a
// fresh PhraseImportState. Errors carry the cause; start-up stops with
// "Failed to initialize phrase manager" then.
Result<std::shared_ptr<PhraseManager>> manage_phrase_services(const AppHandle& app,
                                                              const StarterPackSource& starter_pack);

}  // namespace murmex::phrases

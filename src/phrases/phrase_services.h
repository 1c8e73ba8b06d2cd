// Start-up of the phrase library's services: the library itself and the
// empty import state, registered as managed state, where the page commands
// and the link import look them up; and the phrase set dictation expands
// against, found through the same registry.
#pragma once

#include <memory>

#include "app_context/app_handle.h"
#include "brand/starter_pack.h"
#include "common/result.h"
#include "phrases/phrase_manager.h"
#include "phrases/phrase_set.h"

namespace murmex::phrases {

// Opens (or seeds) the library in the application data directory with the
// field commands of the stored settings, and registers it together with a
// fresh PhraseImportState. Errors carry the cause; start-up stops with
// "Failed to initialize phrase manager" then.
Result<std::shared_ptr<PhraseManager>> manage_phrase_services(const AppHandle& app,
                                                              const StarterPackSource& starter_pack);

// The set in force: the registered library's (shared, not copied). Without a
// library (the headless mode has none) the starter pack is compiled, without
// phrase ids, with the spoken field commands of the stored settings; that set
// is built afresh on every call, so a settings change shows at once.
std::shared_ptr<const PhraseSet> current_phrase_set(const AppHandle& app,
                                                    const StarterPackSource& starter_pack = brand::parse_starter_pack);

}  // namespace murmex::phrases

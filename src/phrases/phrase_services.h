// Start-up of the phrase library: opened in the data folder, which is made
// the user's alone first.
#pragma once

#include <memory>

#include "app_context/app_handle.h"
#include "brand/starter_pack.h"
#include "common/result.h"
#include "phrases/phrase_manager.h"

namespace murmex::phrases {

// Opens (or seeds) the library in the application data directory with the
// field commands of the stored settings. Errors carry the cause; start-up
// stops with "Failed to initialize phrase manager" then.
Result<std::shared_ptr<PhraseManager>> open_phrase_library(const AppHandle& app, const StarterPackSource& starter_pack);

}  // namespace murmex::phrases

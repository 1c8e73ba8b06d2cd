// What the model subsystem needs of the transcription service: its loading
// flag, the loaded model, a load and an unload. The service implements this
// interface; the model commands and the deletion use it.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace murmex::models {

class TranscriptionPort {
 public:
  virtual ~TranscriptionPort() = default;
  // Tests and sets the loading flag in one step under its lock; false when it
  // was already set (a load is running).
  virtual bool try_begin_loading() = 0;
  // Clears the loading flag and wakes everyone who waits on it.
  virtual void release_loading_flag() = 0;
  // The id of the model loaded now, if any.
  virtual std::optional<std::string> current_model_id() const = 0;
  // Loads the registry model `model_id` as the current model, announcing its
  // own progress on "model-state-changed"; no compute-device override.
  virtual Status load_model(const std::string& model_id) = 0;
  // Unloads whatever is loaded; cannot fail.
  virtual void unload_model() = 0;
};

}  // namespace murmex::models

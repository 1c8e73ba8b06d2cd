// A transcription manager for tests: the simulated desktop with a manual
// clock and a recording event sink, a model manager with no catalog, and the
// stand-in speech library; helpers add scripted speech-library models.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/testing/change_waiter.h"
#include "engines/native/transcribe_library.h"
#include "models/model_manager.h"
#include "models/testing/model_test_app.h"
#include "platform/testing/standin.h"
#include "settings/app_settings.h"
#include "transcription/transcription_manager.h"

namespace murmex::transcription::testing {

namespace keys = murmex::test_support::standin_keys;

// A stand-in model that answers every run with `text` and can stream.
murmex::test_support::GgufWriter speech_model(std::string_view text = "hello world",
                                              std::string_view architecture = "parakeet");

struct ManagerHarness {
  explicit ManagerHarness(std::shared_ptr<LiveTyping> live_typing = nullptr, std::string_view devices = {});
  ~ManagerHarness();

  // What the manager asks whether the user records now; none: nobody does.
  std::function<bool()> recording;

  // Registers `id` as a downloaded speech-library model written from `model`.
  void add_model(const std::string& id, const murmex::test_support::GgufWriter& model);
  // Registers `id` with a file of its own but an engine type of ONNX (a folder
  // the ONNX loader refuses unless `folder` holds a real model).
  void add_model_info(models::ModelInfo info);
  void set(const std::function<void(settings::AppSettings&)>& change);
  // Names of the "model-state-changed" payloads' event_type, in order.
  std::vector<std::string> state_events() const;
  std::vector<std::string> payloads(std::string_view event) const;
  // Blocks until `pred` holds, checking again at each change of the manager's
  // state (its engine slot, its stream) that another thread makes.
  bool wait_until(const std::function<bool()>& pred) const { return changes.wait_until(pred); }

  models::test_support::ModelTestApp t;
  // The manager's own clock: only its timers (the idle watcher's tick, the
  // finalize wait) are on it, so a test can tell when one is pending.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<AppHandle> app;
  std::vector<models::OfferedModel> none;
  std::shared_ptr<models::ModelManager> models;
  std::shared_ptr<engines::native::TranscribeLibrary> library;
  std::shared_ptr<TranscriptionManager> manager;
  murmex::test_support::ChangeWaiter changes;
};

}  // namespace murmex::transcription::testing

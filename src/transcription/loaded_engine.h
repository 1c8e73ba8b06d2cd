// The content of the manager's engine slot: the loaded engine of one model,
// one alternative per engine type. The model id lives in the manager; the
// engine holds nothing of the settings. Dropping it releases what it holds.
#pragma once

#include <memory>
#include <string_view>
#include <variant>

#include "engines/native/native_model.h"
#include "engines/onnx/canary.h"
#include "engines/onnx/cohere.h"
#include "engines/onnx/gigaam.h"
#include "engines/onnx/moonshine.h"
#include "engines/onnx/moonshine_streaming.h"
#include "engines/onnx/parakeet.h"
#include "engines/onnx/sense_voice.h"

namespace murmex::transcription {

// A speech-library model: its session, which keeps its own share of the model.
struct TranscribeCppEngine {
  std::unique_ptr<engines::native::TranscribeCppSession> session;
  engines::native::TranscribeCppModel& model() const { return session->model(); }
};

struct LoadedEngine {
  std::variant<TranscribeCppEngine, engines::ParakeetModel, engines::MoonshineModel,
               engines::MoonshineStreamingModel, engines::SenseVoiceModel, engines::GigaAMModel,
               engines::CanaryModel, engines::CohereModel>
      engine;
};

// The start of the run failure message of each engine ("Parakeet", ...).
std::string_view engine_display_name(const LoadedEngine& engine);

}  // namespace murmex::transcription

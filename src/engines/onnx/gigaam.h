// The GigaAM engine: a CTC model in one graph fed with a 64-band log mel
// spectrogram computed here, decoded greedily into the characters of its vocabulary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engines/engine_error.h"
#include "engines/features/mel.h"
#include "engines/onnx/session.h"
#include "engines/transcription_result.h"

namespace murmex::engines {

struct GigaAMModel {
  InferenceSession session;
  std::vector<std::string> vocab;  // indexed by id; the word marker already a space
  MelConfig mel_config;
  std::uint32_t blank_id = 0;  // "<blk>", or the vocabulary's size when it has none
};

EngineResult<GigaAMModel> load_gigaam(const std::filesystem::path& model_dir);

// Text only (segments absent); fewer samples than one window give the empty text.
EngineResult<TranscriptionResult> gigaam_transcribe(const GigaAMModel& model, std::span<const float> samples);

}  // namespace murmex::engines

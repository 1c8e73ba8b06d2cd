// The kinds of speech engine a model can be run by; the engine factory
// (engine_factory.h) is keyed by it and the model catalogue names it.
#pragma once

namespace murmex::engines {

enum class EngineType { TranscribeCpp, Parakeet, Moonshine, MoonshineStreaming, SenseVoice, GigaAM, Canary, Cohere };

}  // namespace murmex::engines

// What an engine made of a recording, before the clean-up.
#pragma once

#include <string>

namespace murmex::transcription {

struct EngineText {
  std::string text;
  // The engine was given the custom words in its prompt, so the clean-up
  // does not correct towards them again.
  bool custom_words_in_prompt = false;
};

}  // namespace murmex::transcription

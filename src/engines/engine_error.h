// The error of every ONNX speech-engine operation, with its display text, and
// EngineResult<T>: a value or an EngineError. The transcription service shows
// `message()`; tests look at the kind.
#pragma once

#include <cassert>
#include <filesystem>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "common/expected.h"
#include "common/result.h"
#include "common/utf8_path.h"

namespace murmex::engines {

class EngineError {
 public:
  enum class Kind {
    ModelNotFound,  // a required file is missing: "model not found: {path}"
    Inference,      // ONNX Runtime failed, or its outputs do not fit: "inference error: {}"
    Audio,          // "audio error: {}"
    Config,         // model or vocabulary content that does not fit the engine: "config error: {}"
    Io,             // a file read failed: the I/O error's own text
    Other,          // any other error: its own text
  };

  static EngineError model_not_found(std::filesystem::path path) {
    std::string text = utf8_path(path);
    return EngineError(Kind::ModelNotFound, std::move(text), std::move(path));
  }
  static EngineError inference(std::string text) { return EngineError(Kind::Inference, std::move(text)); }
  static EngineError audio(std::string text) { return EngineError(Kind::Audio, std::move(text)); }
  static EngineError config(std::string text) { return EngineError(Kind::Config, std::move(text)); }
  static EngineError io(std::string text) { return EngineError(Kind::Io, std::move(text)); }
  static EngineError other(std::string text) { return EngineError(Kind::Other, std::move(text)); }

  template <typename... Args>
  static EngineError inference(fmt::format_string<Args...> format, Args&&... args) {
    return inference(fmt::format(format, std::forward<Args>(args)...));
  }
  template <typename... Args>
  static EngineError config(fmt::format_string<Args...> format, Args&&... args) {
    return config(fmt::format(format, std::forward<Args>(args)...));
  }

  Kind kind() const { return kind_; }
  // The text the variant carries (for ModelNotFound, the path).
  const std::string& text() const { return text_; }
  const std::filesystem::path& path() const { return path_; }
  // The display text.
  std::string message() const;

 private:
  EngineError(Kind kind, std::string text, std::filesystem::path path = {})
      : kind_(kind), text_(std::move(text)), path_(std::move(path)) {}

  Kind kind_;
  std::string text_;
  std::filesystem::path path_;
};

std::string engine_error_message(const EngineError& error);

// An engine's value or the EngineError that prevented it.
template <typename T>
class [[nodiscard]] EngineResult : public Expected<T, EngineError> {
 public:
  using Expected<T, EngineError>::Expected;
};

template <>
class [[nodiscard]] EngineResult<void> : public Expected<void, EngineError> {
 public:
  using Expected<void, EngineError>::Expected;
};

using EngineStatus = EngineResult<void>;

}  // namespace murmex::engines

// Hands an error on to the caller; otherwise moves the value into `target`.
#define MURMEX_ENGINE_TRY(target, expression)                       \
  auto MURMEX_ENGINE_TRY_NAME(__LINE__) = (expression);             \
  if (!MURMEX_ENGINE_TRY_NAME(__LINE__))                            \
    return std::move(MURMEX_ENGINE_TRY_NAME(__LINE__)).take_error(); \
  target = std::move(MURMEX_ENGINE_TRY_NAME(__LINE__)).value()
#define MURMEX_ENGINE_TRY_NAME(line) MURMEX_ENGINE_TRY_CAT(engine_try_, line)
#define MURMEX_ENGINE_TRY_CAT(a, b) MURMEX_ENGINE_TRY_CAT2(a, b)
#define MURMEX_ENGINE_TRY_CAT2(a, b) a##b
// The same for an operation without a value.
#define MURMEX_ENGINE_CHECK(expression)                                          \
  do {                                                                           \
    if (auto engine_check_status = (expression); !engine_check_status)           \
      return std::move(engine_check_status).take_error();                        \
  } while (0)

#include "engines/engine_error.h"

namespace murmex::engines {

std::string EngineError::message() const {
  switch (kind_) {
    case Kind::ModelNotFound: return fmt::format("model not found: {}", text_);
    case Kind::Inference: return fmt::format("inference error: {}", text_);
    case Kind::Audio: return fmt::format("audio error: {}", text_);
    case Kind::Config: return fmt::format("config error: {}", text_);
    case Kind::Io:
    case Kind::Other: return text_;
  }
  return text_;
}

std::string engine_error_message(const EngineError& error) { return error.message(); }

}  // namespace murmex::engines

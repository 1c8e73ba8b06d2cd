#include "common/json_read.h"

#include <fmt/core.h>

#include "common/json_errors.h"

namespace murmex::json {

bool Reader::source_failed(Error error) {
  // Broken text quotes nothing of the value: the same text serves the log.
  std::string log_text = error.message;
  return fail(std::move(error.message), std::move(log_text));
}

bool Reader::peek(Kind& kind) {
  if (failed_) return false;
  auto r = source_.peek();
  if (!r) return source_failed(std::move(r).take_error());
  kind = *r;
  return true;
}

bool Reader::take(Scalar& value) {
  if (failed_) return false;
  if (auto s = source_.take(value); !s) return source_failed(std::move(s).take_error());
  return true;
}

bool Reader::enter_object() {
  if (failed_) return false;
  if (auto s = source_.enter_object(); !s) return source_failed(std::move(s).take_error());
  return true;
}

bool Reader::enter_array() {
  if (failed_) return false;
  if (auto s = source_.enter_array(); !s) return source_failed(std::move(s).take_error());
  return true;
}

bool Reader::skip() {
  if (failed_) return false;
  if (auto s = source_.skip(); !s) return source_failed(std::move(s).take_error());
  return true;
}

bool Reader::next_member(std::string& key, bool& more) {
  if (failed_) return false;
  key.clear();
  auto r = source_.next_member(key);
  if (!r) return source_failed(std::move(r).take_error());
  more = *r == Source::Next::Item;
  return true;
}

bool Reader::next_element(bool& more) {
  if (failed_) return false;
  auto r = source_.next_element();
  if (!r) return source_failed(std::move(r).take_error());
  more = *r == Source::Next::Item;
  return true;
}

bool Reader::fail(std::string text, std::string log_text) {
  if (failed_) return false;
  failed_ = true;
  error_.text = std::move(text);
  error_.log_text = std::move(log_text);
  return false;
}

bool Reader::invalid_type(std::string_view expected) {
  Kind kind;
  if (!peek(kind)) return false;
  if (kind == Kind::Array || kind == Kind::Object) {
    // Named without entering it, so nothing inside is read.
    auto text = json::invalid_type(kind_name(kind), expected).message;
    return fail(text, text);
  }
  Scalar found;
  if (!take(found)) return false;
  return invalid_type(found, expected);
}

bool Reader::invalid_type(const Scalar& found, std::string_view expected) {
  return fail(json::invalid_type(describe(found), expected).message,
              json::invalid_type(kind_name(found.kind), expected).message);
}

bool Reader::invalid_value(const Scalar& found, std::string_view expected) {
  return fail(json::invalid_value(describe(found), expected).message,
              json::invalid_value(kind_name(found.kind), expected).message);
}

bool Reader::invalid_value(std::string_view found, std::string_view expected) {
  auto text = json::invalid_value(found, expected).message;
  return fail(text, text);
}

bool Reader::invalid_length(std::size_t length, std::string_view expected) {
  auto text = json::invalid_length(length, expected).message;
  return fail(text, text);
}

bool Reader::missing_field(std::string_view key) {
  auto text = json::missing_field(key).message;
  return fail(text, text);
}

bool Reader::duplicate_field(std::string_view key) {
  auto text = json::duplicate_field(key).message;
  return fail(text, text);
}

bool Reader::unknown_field(std::string_view key, const std::vector<std::string_view>& accepted) {
  return fail(json::unknown_field(key, accepted).message,
              fmt::format("unknown field, expected {}", accepted.empty() ? "no fields" : expected_list(accepted)));
}

bool Reader::unknown_variant(std::string_view name, const std::vector<std::string_view>& accepted) {
  return fail(json::unknown_variant(name, accepted).message,
              fmt::format("unknown variant, expected {}", expected_list(accepted)));
}

bool Reader::in_field(std::string_view key) {
  if (failed_) place_.push_back(std::string(key));
  return false;
}

bool Reader::in_element(std::size_t index) {
  if (failed_) place_.push_back(fmt::format("[{}]", index));
  return false;
}

bool Reader::in_member(std::size_t index) {
  if (failed_) place_.push_back(fmt::format("{{{}}}", index));
  return false;
}

ReadError Reader::take_error() {
  ReadError error = std::move(error_);
  if (!place_.empty()) {
    std::string place;
    for (auto it = place_.rbegin(); it != place_.rend(); ++it) {
      if (!place.empty() && it->front() != '[' && it->front() != '{') place += '.';
      place += *it;
    }
    error.log_text += fmt::format(" in `{}`", place);
  }
  if (auto at = source_.position()) {
    const auto where = fmt::format(" at line {} column {}", at->line, at->column);
    error.text += where;
    error.log_text += where;
  }
  return error;
}

}  // namespace murmex::json

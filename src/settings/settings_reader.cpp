#include "settings/settings_reader.h"

#include <bitset>
#include <limits>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "brand/brand.h"
#include "common/json_errors.h"
#include "settings/field_commands.h"
#include "settings/fields.h"
#include "settings/secret_form.h"

namespace murmex::settings {
namespace {

using Json = nlohmann::json;
using detail::kFieldCount;

struct Context {
  std::string_view key;
  const platform::Platform& platform;
};

// --- value readers, one per kind of field ---------------------------------

Status read(const Json& v, bool& out, const Context&) {
  if (!v.is_boolean()) return json::invalid_type_of(v, "a boolean");
  out = v.get<bool>();
  return {};
}

Status read(const Json& v, std::string& out, const Context&) {
  if (!v.is_string()) return json::invalid_type_of(v, "a string");
  out = v.get_ref<const std::string&>();
  return {};
}

Status read(const Json& v, std::optional<std::string>& out, const Context& ctx) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (auto s = read(v, text, ctx); !s) return s;
  out = std::move(text);
  return {};
}

Status read(const Json& v, std::vector<std::string>& out, const Context&) {
  if (!v.is_array()) return json::invalid_type_of(v, "a sequence");
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& element : v) {
    if (!element.is_string()) return json::invalid_type_of(element, "a string");
    list.push_back(element.get<std::string>());
  }
  out = std::move(list);
  return {};
}

Status read(const Json& v, std::optional<std::vector<std::string>>& out, const Context& ctx) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::vector<std::string> list;
  if (auto s = read(v, list, ctx); !s) return s;
  out = std::move(list);
  return {};
}

Status read(const Json& v, std::map<std::string, std::string>& out, const Context& ctx) {
  if (!v.is_object()) return json::invalid_type_of(v, "a map");
  const bool secrets = ctx.key == "post_process_api_keys";
  std::map<std::string, std::string> map;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return json::invalid_type_of(it.value(), "a string");
    const auto& text = it.value().get_ref<const std::string&>();
    map.emplace(it.key(), secrets ? unprotect_api_key(text, *ctx.platform.secrets) : text);
  }
  out = std::move(map);
  return {};
}

Status read(const Json& v, float& out, const Context&) {
  if (v.is_number_float()) out = static_cast<float>(v.get<double>());
  else if (v.is_number_unsigned()) out = static_cast<float>(v.get<std::uint64_t>());
  else if (v.is_number_integer()) out = static_cast<float>(v.get<std::int64_t>());
  else return json::invalid_type_of(v, "f32");
  return {};
}

Status read(const Json& v, double& out, const Context&) {
  if (v.is_number_float()) out = v.get<double>();
  else if (v.is_number_unsigned()) out = static_cast<double>(v.get<std::uint64_t>());
  else if (v.is_number_integer()) out = static_cast<double>(v.get<std::int64_t>());
  else return json::invalid_type_of(v, "f64");
  return {};
}

// Integers: the wrong kind of value is a type error, an integer out of range a value error.
template <typename Int>
Status read_integer(const Json& v, Int& out, std::string_view type_name) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      return json::invalid_value(json::describe_unsigned(n), type_name);
    out = static_cast<Int>(n);
    return {};
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      return json::invalid_value(json::describe_integer(n), type_name);
    } else {
      if (n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max())
        return json::invalid_value(json::describe_integer(n), type_name);
      out = static_cast<Int>(n);
      return {};
    }
  }
  return json::invalid_type_of(v, type_name);
}

Status read(const Json& v, std::uint32_t& out, const Context&) { return read_integer(v, out, "u32"); }
Status read(const Json& v, std::int32_t& out, const Context&) { return read_integer(v, out, "i32"); }
Status read(const Json& v, std::uint64_t& out, const Context& ctx) {
  // `history_limit` is a size; the others are plain 64-bit counts.
  return read_integer(v, out, ctx.key == "history_limit" ? "usize" : "u64");
}

Status read(const Json& v, BindingMap& out, const Context&) {
  auto r = binding_map_from_json_value(v);
  if (!r) return std::move(r).take_error();
  out = std::move(r).value();
  return {};
}

Status read(const Json& v, std::vector<PostProcessProvider>& out, const Context&) {
  auto r = provider_list_from_json_value(v);
  if (!r) return std::move(r).take_error();
  out = std::move(r).value();
  return {};
}

Status read(const Json& v, std::vector<LLMPrompt>& out, const Context&) {
  auto r = prompt_list_from_json_value(v);
  if (!r) return std::move(r).take_error();
  out = std::move(r).value();
  return {};
}

Status read(const Json& v, brand::WritingMode& out, const Context&) {
  auto r = brand::writing_mode_from_json(v);
  if (!r) return std::move(r).take_error();
  out = *r;
  return {};
}

template <typename E>
  requires std::is_enum_v<E>
Status read(const Json& v, E& out, const Context&) {
  auto r = enum_from_json<E>(v);
  if (!r) return std::move(r).take_error();
  out = *r;
  return {};
}

// --- defaults for absent keys ---------------------------------------------

bool is_required(std::string_view key) { return key == "bindings" || key == "push_to_talk" || key == "audio_feedback"; }

// Gives an unset field its default when missing. The record starts from the
// declared member values, which are the constant defaults; only the fields
// whose default comes from a function, or differs from the fresh record, are
// filled here.
void apply_missing_default(AppSettings& s, std::string_view key, const platform::Platform& platform) {
  if (key == "whats_new_last_seen_version") s.whats_new_last_seen_version = program_version();
  else if (key == "selected_model") s.selected_model = kLegacyDefaultModel;
  else if (key == "experimental_field_streaming") s.experimental_field_streaming = false;
  else if (key == "experimental_typed_expander") s.experimental_typed_expander = false;
  else if (key == "post_process_providers") s.post_process_providers = default_post_process_providers();
  else if (key == "post_process_api_keys") s.post_process_api_keys = default_post_process_api_keys();
  else if (key == "post_process_models") s.post_process_models = default_post_process_models();
  else if (key == "post_process_prompts") s.post_process_prompts = default_post_process_prompts();
  else if (key == "app_language") s.app_language = default_app_language(*platform.locale);
  else if (key == "cleanup_writing_mode") s.cleanup_writing_mode = brand::brand().defaults.writing_mode;
  else if (key == "field_next_commands") s.field_next_commands = default_field_commands(FieldDirection::Next);
  else if (key == "field_previous_commands") s.field_previous_commands = default_field_commands(FieldDirection::Previous);
}

Result<AppSettings> read_object(const Json& value, const platform::Platform& platform) {
  AppSettings s;
  std::bitset<kFieldCount> set;
  // The first bad value in byte order of the keys wins; an object's keys are
  // already in that order, so remember the smallest failing key.
  std::optional<std::pair<std::string_view, Error>> first_error;
  detail::visit_fields(s, [&](std::size_t index, std::string_view key, auto& member) {
    auto it = value.find(key);
    if (it == value.end()) return;
    if (first_error && first_error->first < key) return;
    if (auto status = read(*it, member, Context{key, platform}); !status) {
      first_error.emplace(key, std::move(status).take_error());
      return;
    }
    set.set(index);
  });
  if (first_error) return std::move(first_error->second);

  std::optional<Error> missing;
  detail::visit_fields(s, [&](std::size_t index, std::string_view key, auto&) {
    if (!set.test(index) && is_required(key) && !missing) missing = json::missing_field(key);
  });
  if (missing) return std::move(*missing);

  detail::visit_fields(s, [&](std::size_t index, std::string_view key, auto&) {
    if (!set.test(index)) apply_missing_default(s, key, platform);
  });
  return s;
}

Result<AppSettings> read_array(const Json& value, const platform::Platform& platform) {
  AppSettings s;
  std::optional<Error> error;
  detail::visit_fields(s, [&](std::size_t index, std::string_view key, auto& member) {
    if (error) return;
    if (index < value.size()) {
      if (auto status = read(value[index], member, Context{key, platform}); !status)
        error = std::move(status).take_error();
      return;
    }
    // In the positional form `external_script_path` has no default either.
    if (is_required(key) || key == "external_script_path") {
      error = json::invalid_length(index, "struct AppSettings with 77 elements");
      return;
    }
    apply_missing_default(s, key, platform);
  });
  if (error) return std::move(*error);
  if (value.size() > kFieldCount) return json::invalid_length(value.size(), "fewer elements in array");
  return s;
}

}  // namespace

Result<AppSettings> app_settings_from_json_value(const nlohmann::json& value, const platform::Platform& platform) {
  if (value.is_object()) return read_object(value, platform);
  if (value.is_array()) return read_array(value, platform);
  return json::invalid_type_of(value, "struct AppSettings");
}

}  // namespace murmex::settings

#include "settings/settings_writer.h"

#include <cmath>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "settings/fields.h"
#include "settings/secret_form.h"

namespace murmex::settings {
namespace {

using Json = nlohmann::json;

// --- stored form -------------------------------------------------------------

Json to_value(bool v) { return v; }
Json to_value(const std::string& v) { return v; }
Json to_value(std::uint32_t v) { return v; }
Json to_value(std::uint64_t v) { return v; }
Json to_value(std::int32_t v) { return v < 0 ? Json(static_cast<std::int64_t>(v)) : Json(static_cast<std::uint64_t>(v)); }
Json to_value(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
// Widened exactly: 0.7f is stored as 0.699999988079071 and narrows back to 0.7f.
Json to_value(float v) { return to_value(static_cast<double>(v)); }
Json to_value(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json to_value(const std::vector<std::string>& v) { return json_value_of_strings(v); }
Json to_value(const std::optional<std::vector<std::string>>& v) { return v ? json_value_of_strings(*v) : Json(nullptr); }
Json to_value(brand::WritingMode v) { return std::string(brand::writing_mode_name(v)); }
template <typename E>
  requires std::is_enum_v<E>
Json to_value(E v) { return std::string(to_name(v)); }

Json to_value(const BindingMap& bindings) {
  Json out = Json::object();
  for (const auto& [key, b] : bindings) {
    out[key] = Json{{"id", b.id}, {"name", b.name}, {"description", b.description},
                    {"default_binding", b.default_binding}, {"current_binding", b.current_binding}};
  }
  return out;
}

Json to_value(const std::vector<PostProcessProvider>& providers) {
  Json out = Json::array();
  for (const auto& p : providers) {
    out.push_back(Json{{"id", p.id}, {"label", p.label}, {"base_url", p.base_url},
                       {"allow_base_url_edit", p.allow_base_url_edit},
                       {"models_endpoint", to_value(p.models_endpoint)},
                       {"supports_structured_output", p.supports_structured_output}});
  }
  return out;
}

Json to_value(const std::vector<LLMPrompt>& prompts) {
  Json out = Json::array();
  for (const auto& p : prompts) out.push_back(Json{{"id", p.id}, {"name", p.name}, {"prompt", p.prompt}});
  return out;
}

Json to_value(const std::map<std::string, std::string>& map) {
  Json out = Json::object();
  for (const auto& [k, v] : map) out[k] = v;
  return out;
}

// --- reply text --------------------------------------------------------------

void append_strings(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    json::append_json_string(out, list[i]);
  }
  out += ']';
}

void append_map(std::string& out, const std::map<std::string, std::string>& map) {
  json::ObjectWriter w(out);
  for (const auto& [k, v] : map) w.string(k, v);
  w.finish();
}

void write_member(json::ObjectWriter& w, std::string_view key, bool v) { w.boolean(key, v); }
void write_member(json::ObjectWriter& w, std::string_view key, const std::string& v) { w.string(key, v); }
void write_member(json::ObjectWriter& w, std::string_view key, std::uint32_t v) { w.unsigned_integer(key, v); }
void write_member(json::ObjectWriter& w, std::string_view key, std::uint64_t v) { w.unsigned_integer(key, v); }
void write_member(json::ObjectWriter& w, std::string_view key, std::int32_t v) { w.integer(key, v); }
void write_member(json::ObjectWriter& w, std::string_view key, double v) { w.number(key, v); }
void write_member(json::ObjectWriter& w, std::string_view key, float v) { w.number_float(key, v); }
void write_member(json::ObjectWriter& w, std::string_view key, const std::optional<std::string>& v) {
  if (v) w.string(key, *v);
  else w.null(key);
}
void write_member(json::ObjectWriter& w, std::string_view key, const std::vector<std::string>& v) {
  append_strings(w.key(key), v);
}
void write_member(json::ObjectWriter& w, std::string_view key, const std::optional<std::vector<std::string>>& v) {
  if (v) append_strings(w.key(key), *v);
  else w.null(key);
}
void write_member(json::ObjectWriter& w, std::string_view key, const std::map<std::string, std::string>& v) {
  append_map(w.key(key), v);
}
void write_member(json::ObjectWriter& w, std::string_view key, brand::WritingMode v) {
  w.string(key, brand::writing_mode_name(v));
}
template <typename E>
  requires std::is_enum_v<E>
void write_member(json::ObjectWriter& w, std::string_view key, E v) { w.string(key, to_name(v)); }

void write_member(json::ObjectWriter& w, std::string_view key, const BindingMap& bindings) {
  std::string& out = w.key(key);
  json::ObjectWriter inner(out);
  for (const auto& [id, binding] : bindings) serialize_shortcut_binding(inner.key(id), binding);
  inner.finish();
}

void write_member(json::ObjectWriter& w, std::string_view key, const std::vector<PostProcessProvider>& providers) {
  std::string& out = w.key(key);
  out += '[';
  for (std::size_t i = 0; i < providers.size(); ++i) {
    if (i) out += ',';
    const auto& p = providers[i];
    json::ObjectWriter o(out);
    o.string("id", p.id);
    o.string("label", p.label);
    o.string("base_url", p.base_url);
    o.boolean("allow_base_url_edit", p.allow_base_url_edit);
    if (p.models_endpoint) o.string("models_endpoint", *p.models_endpoint);
    else o.null("models_endpoint");
    o.boolean("supports_structured_output", p.supports_structured_output);
    o.finish();
  }
  out += ']';
}

void write_member(json::ObjectWriter& w, std::string_view key, const std::vector<LLMPrompt>& prompts) {
  std::string& out = w.key(key);
  out += '[';
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    if (i) out += ',';
    serialize_llm_prompt(out, prompts[i]);
  }
  out += ']';
}

}  // namespace

nlohmann::json json_value_of_strings(const std::vector<std::string>& strings) {
  Json out = Json::array();
  for (const auto& s : strings) out.push_back(s);
  return out;
}

nlohmann::json app_settings_to_json_value(const AppSettings& settings, const platform::SecretProtection& secrets) {
  Json out = Json::object();
  detail::visit_fields(settings, [&](std::size_t, std::string_view key, const auto& member) {
    out[std::string(key)] = to_value(member);
  });
  for (auto& [provider, key] : out["post_process_api_keys"].items()) {
    key = protect_api_key(key.get_ref<const std::string&>(), secrets);
    (void)provider;
  }
  return out;
}

std::string app_settings_to_json_text(const AppSettings& settings) {
  std::string out;
  out.reserve(8192);
  json::ObjectWriter w(out);
  detail::visit_fields(settings, [&](std::size_t, std::string_view key, const auto& member) {
    write_member(w, key, member);
  });
  w.finish();
  return out;
}

Result<std::string> serialize_app_settings(const Result<AppSettings>& outcome) {
  if (!outcome) return Error{outcome.error()};
  return app_settings_to_json_text(*outcome);
}

}  // namespace murmex::settings

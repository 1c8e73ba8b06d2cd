#include "engines/native/native_model.h"

#include <cstring>

#include <fmt/core.h>

#include "engines/model_files.h"
#include "engines/native/backends.h"
#include "engines/native/contained_call.h"
#include "engines/native/native_text.h"

namespace murmex::engines::native {

ModelCapabilities decode_capabilities(const transcribe_capabilities& record) {
  ModelCapabilities capabilities;
  if (record.languages != nullptr) {
    const std::size_t count = native_list_length(record.n_languages, "languages");
    capabilities.languages.reserve(count);
    for (std::size_t i = 0; i < count; ++i) capabilities.languages.push_back(native_text(record.languages[i]));
  }
  capabilities.supports_language_detect = record.supports_language_detect != 0;
  capabilities.supports_translate = record.supports_translate != 0;
  capabilities.supports_streaming = record.supports_streaming != 0;
  return capabilities;
}

TranscribeCppModel::TranscribeCppModel(std::shared_ptr<const TranscribeLibrary> library, transcribe_model* handle)
    : library_(std::move(library)), handle_(handle) {}

TranscribeCppModel::~TranscribeCppModel() {
  contained_void_call("model free", [this] { library_->api().transcribe_model_free(handle_); });
}

bool& TranscribeCppModel::stream_active(const PoisonMutex::Guard& /*held*/) const { return stream_active_; }
std::uint64_t& TranscribeCppModel::streams_begun(const PoisonMutex::Guard& /*held*/) const { return streams_begun_; }

std::string TranscribeCppModel::backend_name() const {
  return native_text(library_->api().transcribe_model_backend(handle_));
}
std::string TranscribeCppModel::architecture() const {
  return native_text(library_->api().transcribe_model_arch_string(handle_));
}
std::string TranscribeCppModel::variant() const {
  return native_text(library_->api().transcribe_model_variant_string(handle_));
}
bool TranscribeCppModel::supports(std::uint32_t feature) const {
  return library_->api().transcribe_model_supports(handle_, feature) != 0;
}
bool TranscribeCppModel::accepts_ext_kind(std::uint32_t version, std::uint32_t code) const {
  return library_->api().transcribe_model_accepts_ext_kind(handle_, version, code) != 0;
}

TranscribeCppSession::TranscribeCppSession(std::shared_ptr<TranscribeCppModel> model, transcribe_session* handle)
    : model_(std::move(model)), handle_(handle) {}

TranscribeCppSession::~TranscribeCppSession() {
  contained_void_call("session free", [this] { library().api().transcribe_session_free(handle_); });
}

NativeStatus check_model_load_status(const TranscribeLibrary& library, transcribe_status status,
                                     std::string_view context) {
  if (status == 0) return {};
  const auto code = static_cast<std::uint32_t>(status);
  if (code == TRANSCRIBE_STATUS_BACKEND && library.api().transcribe_backend_device_count() <= 0) {
    return TranscribeCppError(
        TranscribeCppErrorKind::BackendError,
        fmt::format("{}: {} (status {}); dynamic-backends builds require backend modules to be loaded before "
                    "model load. Call transcribe_cpp::init_backends_default() when modules are bundled next to "
                    "libtranscribe, or init_backends(dir) for a custom provider directory.",
                    context, native_status_text(library, code), code));
  }
  return transcribe_cpp_status_error(library, code, context);
}

NativeResult<std::unique_ptr<TranscribeCppSession>> open_transcribe_session(std::shared_ptr<TranscribeCppModel> model) {
  const TranscribeApi& api = model->library().api();
  transcribe_session_params params;
  std::memset(&params, 0, sizeof params);
  api.transcribe_session_params_init(&params);
  params.value_8 = 0;
  params.value_16 = 0;
  transcribe_session* handle = nullptr;
  auto status = contained_call("session init",
                               [&] { return api.transcribe_session_init(model->handle(), &params, &handle); });
  if (!status) return std::move(status).take_error();
  if (*status != 0) {
    return transcribe_cpp_status_error(model->library(), static_cast<std::uint32_t>(*status), "session init");
  }
  // A success that hands back no session would crash every later call.
  if (handle == nullptr) {
    return TranscribeCppError(TranscribeCppErrorKind::ModelLoadFailed, "session init: the library returned no session");
  }
  return std::make_unique<TranscribeCppSession>(std::move(model), handle);
}

ModelCapabilities read_model_capabilities(const TranscribeCppModel& model) {
  const TranscribeApi& api = model.library().api();
  transcribe_capabilities record;
  std::memset(&record, 0, sizeof record);
  api.transcribe_capabilities_init(&record);
  (void)api.transcribe_model_get_capabilities(model.handle(), &record);
  return decode_capabilities(record);
}

NativeResult<LoadedTranscribeModel> load_transcribe_model(std::shared_ptr<const TranscribeLibrary> library,
                                                         const std::filesystem::path& path,
                                                         std::uint32_t backend_setting,
                                                         std::uint32_t gpu_device_index, LoadStep* failed_at) {
  if (failed_at != nullptr) *failed_at = LoadStep::Model;
  if (auto version = library->check_library_version(); !version) return std::move(version).take_error();
  auto native_path = path_to_native_string(path);
  if (!native_path) return std::move(native_path).take_error();
  const auto backend = library_backend_for_setting(backend_setting);
  if (!backend) {
    return TranscribeCppError(TranscribeCppErrorKind::InvalidArgument,
                              fmt::format("unknown back-end setting {}", backend_setting));
  }
  const TranscribeApi& api = library->api();
  transcribe_model_load_params params;
  std::memset(&params, 0, sizeof params);
  api.transcribe_model_load_params_init(&params);
  params.backend = *backend;
  params.gpu_device_index = gpu_device_index;

  const std::string context = fmt::format("load {}", *native_path);
  // A pipe at the model's place would hold the library's open for good. A
  // missing file is left to the library, which says so itself.
  if (auto file = check_model_file(path); !file.ok() && file.error().kind() != EngineError::Kind::ModelNotFound) {
    return TranscribeCppError(TranscribeCppErrorKind::ModelLoadFailed,
                              fmt::format("{}: {}", context, file.error().text()));
  }
  transcribe_model* handle = nullptr;
  auto status =
      contained_call(context, [&] { return api.transcribe_model_load_file(native_path->c_str(), &params, &handle); });
  if (!status) return std::move(status).take_error();
  if (auto checked = check_model_load_status(*library, *status, context); !checked) {
    return std::move(checked).take_error();
  }
  if (handle == nullptr) {
    return TranscribeCppError(TranscribeCppErrorKind::ModelLoadFailed,
                              fmt::format("{}: the library returned no model", context));
  }

  LoadedTranscribeModel loaded;
  loaded.model = std::make_shared<TranscribeCppModel>(std::move(library), handle);
  loaded.backend = loaded.model->backend_name();
  // On failure the only share goes with `loaded`, which frees the model.
  auto session = open_transcribe_session(loaded.model);
  if (!session) {
    if (failed_at != nullptr) *failed_at = LoadStep::Session;
    return std::move(session).take_error();
  }
  loaded.session = std::move(*session);
  loaded.capabilities = read_model_capabilities(*loaded.model);
  return loaded;
}

}  // namespace murmex::engines::native

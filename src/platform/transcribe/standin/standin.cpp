// The stand-in speech library: implements the interface of transcribe.h for
// scripted GGUF models (script.h), so that the program's bridge can be run and
// tested where the real library does not exist. It recognises no speech.
//
// It behaves as an outside library would: it checks the records it is given,
// answers with statuses, logs through the registered callback (also from
// threads of its own), may sleep inside calls, and can fail abruptly on demand.
// Apart from that demanded failure nothing leaves an entry point: whatever
// goes wrong inside one becomes its failure status or an empty answer.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#define TRANSCRIBE_BUILDING_LIBRARY 1
#include "platform/transcribe/transcribe.h"

#include "platform/transcribe/standin/config.h"
#include "platform/transcribe/standin/gguf.h"
#include "platform/transcribe/standin/script.h"

namespace transcribe_standin {
namespace {

// ---- record headers -------------------------------------------------------

// What an init call writes into the bytes it owns: the record's size and a
// layout tag; extension records add their kind and a version.
constexpr std::uint32_t kLayoutTag = 0x31495354;  // "TSI1"
constexpr std::uint32_t kExtVersion = 1;
constexpr std::uint32_t kExtParakeet = 0x54534B50;           // "PKST"
constexpr std::uint32_t kExtParakeetBuffered = TRANSCRIBE_EXT_PARAKEET_BUFFERED;  // "PKBS"
constexpr std::uint32_t kExtMoonshineStreaming = 0x5453534D;  // "MSST"
constexpr std::uint32_t kExtVoxtralRealtime = 0x54525856;     // "VXRT"

template <typename Record>
void init_header(Record* record) {
  const std::uint32_t header[2] = {static_cast<std::uint32_t>(sizeof(Record)), kLayoutTag};
  std::memcpy(record, header, sizeof header);
}

template <typename Record>
bool header_ok(const Record* record) {
  if (record == nullptr) return false;
  std::uint32_t header[2];
  std::memcpy(header, record, sizeof header);
  return header[0] == sizeof(Record) && header[1] == kLayoutTag;
}

// An extension record's init: cleared, with its kind and version in the header.
template <typename Ext>
bool prepare_ext(Ext* ext, std::uint32_t kind) {
  if (ext == nullptr) return false;
  std::memset(ext, 0, sizeof *ext);
  const std::uint32_t header[4] = {static_cast<std::uint32_t>(sizeof(Ext)), kLayoutTag, kind, kExtVersion};
  std::memcpy(ext, header, sizeof header);
  return true;
}

// What every init call does first: all bytes cleared, the header written.
template <typename Record>
bool prepare(Record* record) {
  if (record == nullptr) return false;
  std::memset(record, 0, sizeof *record);
  init_header(record);
  return true;
}

// ---- library-wide state ---------------------------------------------------

std::string own_folder() {
#ifdef _WIN32
  HMODULE self = nullptr;
  char name[MAX_PATH * 4];
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&own_folder), &self)) {
    return ".";
  }
  const DWORD length = ::GetModuleFileNameA(self, name, sizeof name);
  if (length == 0 || length >= sizeof name) return ".";
  std::string path(name, length);
  auto slash = path.find_last_of("/\\");
#else
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr) return ".";
  std::string path = info.dli_fname;
  auto slash = path.rfind('/');
#endif
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool read_file(const std::string& path, std::size_t limit, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.resize(limit);
  in.read(out.data(), static_cast<std::streamsize>(limit));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

struct Library {
  std::once_flag config_once;
  Config config;

  std::mutex log_mutex;
  transcribe_log_callback log_callback = nullptr;
  void* log_user_data = nullptr;

  std::atomic<bool> backends_ready{false};

  const Config& settings() {
    std::call_once(config_once, [this] {
      const char* named = std::getenv("TRANSCRIBE_STANDIN_CONFIG");
      std::string path = named != nullptr && *named != '\0' ? std::string(named)
                                                            : own_folder() + "/transcribe_standin.conf";
      std::string text;
      config = read_file(path, 1 << 20, text) ? parse_config(text) : default_config();
    });
    return config;
  }
};

Library& library() {
  static Library instance;
  return instance;
}

void send_log(std::uint32_t level, const NullableText& text) {
  transcribe_log_callback callback;
  void* user_data;
  {
    std::lock_guard lock(library().log_mutex);
    callback = library().log_callback;
    user_data = library().log_user_data;
  }
  if (callback != nullptr) callback(level, text ? text->c_str() : nullptr, user_data);
}


// ---- devices --------------------------------------------------------------

const std::vector<DeviceConfig>& devices() {
  static const std::vector<DeviceConfig> none;
  return library().backends_ready.load() ? library().settings().devices : none;
}

bool is_gpu(const DeviceConfig& d) { return d.kind && *d.kind != "cpu" && *d.kind != "accel"; }
bool has_kind(const DeviceConfig& d, std::string_view kind) { return d.kind && *d.kind == kind; }

// The device a model is bound to for a back-end number and device index, or
// nullptr when that back end has no device.
const DeviceConfig* resolve_device(std::uint32_t backend, std::uint32_t index) {
  const auto& list = devices();
  const DeviceConfig* at_index = index < list.size() ? &list[index] : nullptr;
  auto first = [&](auto&& pred) -> const DeviceConfig* {
    if (at_index != nullptr && pred(*at_index)) return at_index;
    auto it = std::find_if(list.begin(), list.end(), pred);
    return it == list.end() ? nullptr : &*it;
  };
  auto kind = [](std::string_view k) { return [k](const DeviceConfig& d) { return has_kind(d, k); }; };
  switch (backend) {
    case TRANSCRIBE_BACKEND_AUTO:
      if (auto* gpu = first(is_gpu)) return gpu;
      return first(kind("cpu"));
    case TRANSCRIBE_BACKEND_CPU: return first(kind("cpu"));
    case TRANSCRIBE_BACKEND_METAL: return first(kind("metal"));
    case TRANSCRIBE_BACKEND_VULKAN: return first(kind("vulkan"));
    case TRANSCRIBE_BACKEND_ANY_GPU: return first(is_gpu);
    case TRANSCRIBE_BACKEND_CUDA: return first(kind("cuda"));
    default: return nullptr;
  }
}

// ---- status texts ---------------------------------------------------------

const char* const kStatusTexts[] = {
    "success",
    "invalid argument",
    "not implemented by this model",
    "no such file",
    "the model could not be loaded",
    "unsupported model architecture",
    "corrupt model file",
    "out of memory",
    "no usable compute back end",
    "invalid state for this call",
    "unsupported language",
    "unsupported task",
    "unsupported stream geometry",
    "aborted",
    "record layout does not match this library",
    "unsupported extension",
    "streaming is not supported by this model",
    "input too long",
    "output truncated",
};

// ---- calls with scripted behaviour -----------------------------------------

// An abrupt failure on demand: it leaves the library as an exception, the way
// a failing assertion inside a C++ library does.
struct DemandedCrash : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace
}  // namespace transcribe_standin

using namespace transcribe_standin;

struct transcribe_model {
  std::string file;
  ModelScript script;
  std::string backend;
  std::vector<const char*> language_pointers;
  std::mutex mutex;  // guards invocations
  std::map<std::string, std::uint32_t, std::less<>> invocations;
  // Calls that run the model must never overlap; the bridge serialises them.
  std::atomic<int> running{0};

  std::uint32_t next_invocation(std::string_view call) {
    std::lock_guard lock(mutex);
    auto it = invocations.find(call);
    if (it == invocations.end()) it = invocations.emplace(std::string(call), 0).first;
    return it->second++;
  }
};

namespace transcribe_standin {
namespace {

struct RunOutput : RunResults {
  bool valid = false;
};

struct StreamState {
  bool open = false;
  std::size_t feeds = 0;
  std::uint64_t samples = 0;
  std::uint64_t committed_ms = 0;
  std::uint32_t revision = 0;
  std::string committed, tentative, echo;
  bool committed_null = false, tentative_null = false;
};

// Lines, delay and crash of one call, in that order; returns the status the
// script asks this invocation to end with.
std::int32_t perform(const CallScript& call, std::string_view name, std::uint32_t invocation) {
  auto send_all = [&call] {
    for (const auto& line : call.logs) send_log(line.level, line.text);
  };
  if (call.log_thread) {
    try {
      std::thread sender(send_all);
      sender.join();
    } catch (const std::system_error&) {
      send_all();
    }
  } else {
    send_all();
  }
  if (call.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(call.delay_ms, 10000u)));
  if (call.crashes_at(invocation)) {
    if (call.crash == "abort") std::abort();
    throw DemandedCrash("stand-in crashed on demand in " + std::string(name));
  }
  return call.status_for(invocation);
}

// Marks a model busy for the length of a call; a second call that arrives
// meanwhile is refused and logged, which the tests look for.
class RunningGuard {
 public:
  explicit RunningGuard(transcribe_model* model) : model_(model), overlap_(model->running.fetch_add(1) != 0) {
    if (overlap_) send_log(3, "stand-in: overlapping calls on one model");
  }
  ~RunningGuard() { model_->running.fetch_sub(1); }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;
  bool overlapped() const { return overlap_; }

 private:
  transcribe_model* model_;
  bool overlap_;
};

std::string show(const char* text) { return text != nullptr ? std::string(text) : std::string("<null>"); }

bool language_known(const ModelScript& script, const char* language) {
  if (language == nullptr) return true;
  return std::any_of(script.languages.begin(), script.languages.end(),
                     [&](const NullableText& l) { return l && *l == language; });
}

// Checks run parameters as the library sees them: layout, task and language.
std::int32_t check_run_params(const ModelScript& script, const transcribe_run_params* params) {
  if (!header_ok(params)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
  if (params->whisper != nullptr && !header_ok(params->whisper)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
  // Bytes the caller must leave as the init calls set them.
  auto all = [](const std::uint8_t* bytes, std::size_t n, std::uint8_t value) {
    return std::all_of(bytes, bytes + n, [value](std::uint8_t b) { return b == value; });
  };
  if (!all(params->init_41, sizeof params->init_41, 0x41) || !all(params->init_60, sizeof params->init_60, 0x60)) {
    return TRANSCRIBE_STATUS_ABI_MISMATCH;
  }
  if (params->whisper != nullptr && (params->whisper->int_48 != -1 || params->whisper->float_52 != 0.5f)) {
    return TRANSCRIBE_STATUS_ABI_MISMATCH;
  }
  if (params->task > TRANSCRIBE_TASK_TRANSLATE) return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
  if (params->task == TRANSCRIBE_TASK_TRANSLATE && !script.translate) return TRANSCRIBE_STATUS_UNSUPPORTED_TASK;
  if (!language_known(script, params->language)) return TRANSCRIBE_STATUS_UNSUPPORTED_LANGUAGE;
  if (params->whisper != nullptr && script.architecture != std::string("whisper")) {
    return TRANSCRIBE_STATUS_UNSUPPORTED_EXTENSION;
  }
  return TRANSCRIBE_STATUS_OK;
}

std::string describe_run_params(const transcribe_run_params* p, std::int32_t n_samples) {
  std::string prompt = p->whisper != nullptr ? show(p->whisper->initial_prompt) : "-";
  return "task=" + std::to_string(p->task) + " v12=" + std::to_string(p->value_12) +
         " v16=" + std::to_string(p->value_16) + " v20=" + std::to_string(p->value_20) +
         " language=" + show(p->language) + " target=" + show(p->target_language) +
         " b40=" + std::to_string(p->byte_40) + " whisper=" + (p->whisper != nullptr ? "yes" : "no") +
         " prompt=" + prompt + " v56=" + std::to_string(p->value_56) + " samples=" + std::to_string(n_samples);
}

// Reads every sample, as a recogniser would; a bad pointer or count from the
// caller shows up here under the address sanitizer.
float touch(const float* samples, std::int32_t n) {
  float sum = 0;
  for (std::int32_t i = 0; i < n; ++i) sum += samples[i];
  return sum;
}

// Runs the body of a call; nothing but a demanded crash may leave the library.
template <typename Fn>
transcribe_status guarded(Fn&& fn, transcribe_status on_failure) {
  try {
    return fn();
  } catch (const DemandedCrash&) {
    throw;
  } catch (...) {
    return on_failure;
  }
}

// The whole body of an entry point: what fails inside it becomes
// `on_failure`; only a demanded crash leaves the library.
template <typename T, typename Fn>
T entry(T on_failure, Fn&& fn) {
  try {
    return fn();
  } catch (const DemandedCrash&) {
    throw;
  } catch (...) {
    return on_failure;
  }
}

template <typename Fn>
void entry_void(Fn&& fn) {
  try {
    fn();
  } catch (const DemandedCrash&) {
    throw;
  } catch (...) {
  }
}

}  // namespace
}  // namespace transcribe_standin

struct transcribe_session {
  transcribe_model* model = nullptr;
  std::mutex mutex;  // guards everything below
  RunOutput output;
  StreamState stream;
  std::string out_first, out_committed, out_tentative;
};

// The exported functions keep the C linkage of their declarations in transcribe.h.

TRANSCRIBE_API const char* transcribe_status_string(transcribe_status status) {
  if (status < 0 || status > TRANSCRIBE_STATUS_LAST_KNOWN) return nullptr;
  return kStatusTexts[status];
}

TRANSCRIBE_API const char* transcribe_version(void) {
  return entry(static_cast<const char*>(nullptr), [&]() -> const char* {
    const auto& version = library().settings().version;
    return version ? version->c_str() : nullptr;
  });
}

TRANSCRIBE_API void transcribe_log_set(transcribe_log_callback callback, void* user_data) {
  entry_void([&] {
    std::lock_guard lock(library().log_mutex);
    library().log_callback = callback;
    library().log_user_data = user_data;
  });
}

TRANSCRIBE_API transcribe_status transcribe_init_backends_default(void) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    const Config& config = library().settings();
    if (!config.error.empty()) {
      send_log(3, "stand-in: configuration " + config.error);
      return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
    }
    for (const auto& line : config.init_logs) send_log(line.level, line.text);
    if (config.backends_status != 0) return config.backends_status;
    library().backends_ready = true;
    return TRANSCRIBE_STATUS_OK;
  });
}

TRANSCRIBE_API int32_t transcribe_backend_device_count(void) {
  return entry(int32_t{0}, [&]() -> int32_t {
    if (!library().backends_ready) return 0;
    const Config& config = library().settings();
    return config.device_count.value_or(static_cast<std::int32_t>(config.devices.size()));
  });
}

TRANSCRIBE_API void transcribe_backend_device_init(transcribe_backend_device* device) {
  prepare(device);
}

TRANSCRIBE_API transcribe_status transcribe_get_backend_device(uint32_t index, transcribe_backend_device* device) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    if (!header_ok(device)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
    const auto& list = devices();
    if (index >= list.size() || library().settings().failing_devices.count(index) != 0) {
      return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
    }
    const DeviceConfig& d = list[index];
    auto text = [](const NullableText& t) { return t ? t->c_str() : nullptr; };
    device->name = text(d.name);
    device->description = text(d.description);
    device->kind = text(d.kind);
    device->identifier = text(d.identifier);
    device->total_memory = d.total_memory;
    device->other_memory = d.other_memory;
    device->device_type = d.device_type;
    return TRANSCRIBE_STATUS_OK;
  });
}

TRANSCRIBE_API uint8_t transcribe_backend_available(uint32_t backend) {
  return entry(uint8_t{0}, [&]() -> uint8_t {
    return resolve_device(backend, 0) != nullptr ? 1 : 0;
  });
}

TRANSCRIBE_API void transcribe_model_load_params_init(transcribe_model_load_params* params) {
  prepare(params);
}

TRANSCRIBE_API transcribe_status transcribe_model_load_file(const char* path,
                                                            const transcribe_model_load_params* params,
                                                            transcribe_model** out) {
  if (path == nullptr || out == nullptr || *out != nullptr) return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
  if (!header_ok(params)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
  return guarded([&]() -> transcribe_status {
    std::string bytes;
    if (!read_file(path, kMaxGgufHeaderBytes, bytes)) return TRANSCRIBE_STATUS_FILE_NOT_FOUND;
    std::string error;
    auto file = parse_gguf(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
    if (!file) {
      send_log(3, "stand-in: " + std::string(path) + ": " + error);
      return error == "not a GGUF file" ? TRANSCRIBE_STATUS_LOAD_FAILED : TRANSCRIBE_STATUS_CORRUPT_MODEL;
    }
    auto script = read_script(*file, error);
    if (!script) {
      send_log(3, "stand-in: " + std::string(path) + ": " + error);
      return TRANSCRIBE_STATUS_CORRUPT_MODEL;
    }
    if (!script->architecture || !is_speech_architecture(*script->architecture)) {
      return TRANSCRIBE_STATUS_UNSUPPORTED_ARCHITECTURE;
    }
    auto model = std::make_unique<transcribe_model>();
    model->file = path;
    model->script = std::move(*script);
    std::int32_t status = perform(model->script.call("load"), "load", 0);
    if (status != 0) return status;
    if (params->backend > TRANSCRIBE_BACKEND_CUDA) return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
    const DeviceConfig* device = resolve_device(params->backend, params->gpu_device_index);
    if (device == nullptr) return TRANSCRIBE_STATUS_BACKEND;
    model->backend = device->kind.value_or("");
    for (const auto& l : model->script.languages) model->language_pointers.push_back(l ? l->c_str() : nullptr);
    send_log(4, "stand-in: loaded " + *model->script.architecture + " on " + model->backend + " (back end " +
                    std::to_string(params->backend) + ", device " + std::to_string(params->gpu_device_index) + ")");
    *out = model.release();
    return TRANSCRIBE_STATUS_OK;
  }, TRANSCRIBE_STATUS_OUT_OF_MEMORY);
}

TRANSCRIBE_API void transcribe_model_free(transcribe_model* model) {
  entry_void([&] {
    if (model == nullptr) return;
    send_log(4, "stand-in: model freed");
    delete model;
  });
}

TRANSCRIBE_API const char* transcribe_model_backend(const transcribe_model* model) {
  return model != nullptr ? model->backend.c_str() : nullptr;
}

TRANSCRIBE_API const char* transcribe_model_arch_string(const transcribe_model* model) {
  return model != nullptr && model->script.architecture ? model->script.architecture->c_str() : nullptr;
}

TRANSCRIBE_API const char* transcribe_model_variant_string(const transcribe_model* model) {
  return model != nullptr && model->script.variant ? model->script.variant->c_str() : nullptr;
}

TRANSCRIBE_API uint8_t transcribe_model_supports(const transcribe_model* model, uint32_t feature) {
  return model != nullptr && feature == TRANSCRIBE_FEATURE_INITIAL_PROMPT && model->script.initial_prompt ? 1 : 0;
}

TRANSCRIBE_API uint8_t transcribe_model_accepts_ext_kind(const transcribe_model* model, uint32_t version,
                                                          uint32_t code) {
  if (model == nullptr || version != TRANSCRIBE_EXT_QUERY_VERSION) return 0;
  const auto& accepted = model->script.accepted_extensions;
  return std::find(accepted.begin(), accepted.end(), code) != accepted.end() ? 1 : 0;
}

TRANSCRIBE_API void transcribe_capabilities_init(transcribe_capabilities* capabilities) {
  prepare(capabilities);
}

TRANSCRIBE_API transcribe_status transcribe_model_get_capabilities(const transcribe_model* model,
                                                                   transcribe_capabilities* capabilities) {
  if (model == nullptr) return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
  if (!header_ok(capabilities)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
  capabilities->n_languages = static_cast<std::int32_t>(model->language_pointers.size());
  capabilities->languages = model->language_pointers.empty() ? nullptr : model->language_pointers.data();
  capabilities->supports_language_detect = model->script.language_detect;
  capabilities->supports_translate = model->script.translate;
  capabilities->supports_streaming = model->script.streaming;
  return TRANSCRIBE_STATUS_OK;
}

TRANSCRIBE_API void transcribe_session_params_init(transcribe_session_params* params) {
  if (!prepare(params)) return;
  // Defaults the caller is expected to overwrite.
  params->value_8 = 1;
  params->value_16 = 1;
}

TRANSCRIBE_API transcribe_status transcribe_session_init(transcribe_model* model,
                                                         const transcribe_session_params* params,
                                                         transcribe_session** out) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    if (model == nullptr || out == nullptr || *out != nullptr) return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
    if (!header_ok(params)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
    std::uint32_t invocation = model->next_invocation("session_init");
    std::int32_t status = perform(model->script.call("session_init"), "session_init", invocation);
    if (status != 0) return status;
    if (params->value_8 != 0 || params->value_16 != 0) return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
    return guarded([&]() -> transcribe_status {
      auto session = std::make_unique<transcribe_session>();
      session->model = model;
      *out = session.release();
      return TRANSCRIBE_STATUS_OK;
    }, TRANSCRIBE_STATUS_OUT_OF_MEMORY);
  });
}

TRANSCRIBE_API void transcribe_session_free(transcribe_session* session) {
  entry_void([&] {
    if (session == nullptr) return;
    send_log(4, "stand-in: session freed");
    delete session;
  });
}

TRANSCRIBE_API void transcribe_run_params_init(transcribe_run_params* params) {
  if (!prepare(params)) return;
  // Values the caller is expected to set, and bytes it must leave alone.
  params->value_12 = 7;
  params->value_16 = 7;
  params->value_20 = 7;
  params->byte_40 = 7;
  std::memset(params->init_41, 0x41, sizeof params->init_41);
  std::memset(params->init_60, 0x60, sizeof params->init_60);
}

TRANSCRIBE_API void transcribe_whisper_run_ext_init(transcribe_whisper_run_ext* ext) {
  if (!prepare(ext)) return;
  ext->int_48 = -1;
  ext->float_52 = 0.5f;
}

TRANSCRIBE_API transcribe_status transcribe_run(transcribe_session* session, const float* samples, int32_t n_samples,
                                                const transcribe_run_params* params) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    if (session == nullptr || n_samples < 0 || (samples == nullptr && n_samples > 0)) {
      return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
    }
    transcribe_model* model = session->model;
    RunningGuard running(model);
    if (running.overlapped()) return TRANSCRIBE_STATUS_INVALID_STATE;
    const ModelScript& script = model->script;
    std::uint32_t invocation = model->next_invocation("run");
    std::int32_t status = perform(script.call("run"), "run", invocation);
    std::lock_guard lock(session->mutex);
    if (session->stream.open) return TRANSCRIBE_STATUS_INVALID_STATE;
    session->output = RunOutput{};
    if (status == 0) status = check_run_params(script, params);
    if (status != 0 && status != TRANSCRIBE_STATUS_ABORTED && status != TRANSCRIBE_STATUS_TRUNCATED) return status;
    return guarded([&]() -> transcribe_status {
      volatile float sink = touch(samples, n_samples);
      (void)sink;
      RunOutput& out = session->output;
      static_cast<RunResults&>(out) = script.results;
      out.valid = true;
      if (script.echo) out.text = describe_run_params(params, n_samples);
      return status;
    }, TRANSCRIBE_STATUS_OUT_OF_MEMORY);
  });
}

namespace {

// `fn` applied to the results of the session's last run, or `otherwise`
// when it has none.
template <typename Fn, typename T>
T with_output(const transcribe_session* session, Fn&& fn, T otherwise) {
  if (session == nullptr) return otherwise;
  auto* s = const_cast<transcribe_session*>(session);
  std::lock_guard lock(s->mutex);
  return s->output.valid ? static_cast<T>(fn(s->output)) : otherwise;
}

std::int32_t count_of(const transcribe_session* session, std::vector<ScriptedEntry> RunOutput::*list,
                      std::optional<std::int32_t> RunOutput::*reported) {
  return with_output(session, [&](const RunOutput& out) {
    return (out.*reported).value_or(static_cast<std::int32_t>((out.*list).size()));
  }, std::int32_t{0});
}

const char* text_of(const NullableText& t) { return t ? t->c_str() : nullptr; }

// The entry at `index` of a result list, or nullptr (the getter then fails
// and leaves the record as its init call left it).
const ScriptedEntry* entry_at(const transcribe_session* session, std::vector<ScriptedEntry> RunOutput::*list,
                              std::uint32_t index) {
  return with_output(session, [&](const RunOutput& out) {
    return index < (out.*list).size() ? &(out.*list)[index] : nullptr;
  }, static_cast<const ScriptedEntry*>(nullptr));
}

// A getter of one result entry: the record checked, the entry's fields filled
// by `fill`, its text pointed at. Past the list it fails and fills nothing.
template <typename Record, typename Fill>
transcribe_status fill_entry(const transcribe_session* session, std::vector<ScriptedEntry> RunOutput::*list,
                             std::uint32_t index, Record* record, Fill&& fill) {
  if (!header_ok(record)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
  const ScriptedEntry* entry = entry_at(session, list, index);
  if (entry == nullptr) return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
  fill(*entry, *record);
  record->text = text_of(entry->text);
  return TRANSCRIBE_STATUS_OK;
}

}  // namespace

TRANSCRIBE_API int32_t transcribe_n_segments(const transcribe_session* session) {
  return entry(int32_t{0}, [&]() -> int32_t {
    return count_of(session, &RunOutput::segments, &RunOutput::segment_count);
  });
}
TRANSCRIBE_API int32_t transcribe_n_words(const transcribe_session* session) {
  return entry(int32_t{0}, [&]() -> int32_t {
    return count_of(session, &RunOutput::words, &RunOutput::word_count);
  });
}
TRANSCRIBE_API int32_t transcribe_n_tokens(const transcribe_session* session) {
  return entry(int32_t{0}, [&]() -> int32_t {
    return count_of(session, &RunOutput::tokens, &RunOutput::token_count);
  });
}

TRANSCRIBE_API const char* transcribe_full_text(const transcribe_session* session) {
  return entry(static_cast<const char*>(nullptr), [&]() -> const char* {
    return with_output(
        session, [](const RunOutput& out) { return text_of(out.text); }, static_cast<const char*>(nullptr));
  });
}

TRANSCRIBE_API const char* transcribe_detected_language(const transcribe_session* session) {
  return entry(static_cast<const char*>(nullptr), [&]() -> const char* {
    return with_output(session, [](const RunOutput& out) { return text_of(out.detected_language); },
                       static_cast<const char*>(nullptr));
  });
}

TRANSCRIBE_API uint32_t transcribe_returned_timestamp_kind(const transcribe_session* session) {
  return entry(uint32_t{0}, [&]() -> uint32_t {
    return with_output(session, [](const RunOutput& out) { return out.timestamp_kind; }, 0u);
  });
}

TRANSCRIBE_API void transcribe_segment_init(transcribe_segment* segment) {
  prepare(segment);
}

TRANSCRIBE_API transcribe_status transcribe_get_segment(const transcribe_session* session, uint32_t index,
                                                        transcribe_segment* segment) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    return fill_entry(session, &RunOutput::segments, index, segment, [&](const ScriptedEntry& e, transcribe_segment& r) {
      const std::int64_t numbers[4] = {e.start_ms, e.end_ms, static_cast<std::int64_t>(index), 0};
      std::memcpy(r.numbers, numbers, sizeof numbers);
    });
  });
}

TRANSCRIBE_API void transcribe_word_init(transcribe_word* word) {
  prepare(word);
}

TRANSCRIBE_API transcribe_status transcribe_get_word(const transcribe_session* session, uint32_t index,
                                                     transcribe_word* word) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    return fill_entry(session, &RunOutput::words, index, word, [&](const ScriptedEntry& e, transcribe_word& r) {
      const std::int64_t times[2] = {e.start_ms, e.end_ms};
      const float numbers_b[2] = {e.probability, 0};
      std::memcpy(r.numbers_a, times, sizeof times);
      std::memcpy(r.numbers_b, numbers_b, sizeof numbers_b);
      r.value = index;
    });
  });
}

TRANSCRIBE_API void transcribe_token_init(transcribe_token* token) {
  prepare(token);
}

TRANSCRIBE_API transcribe_status transcribe_get_token(const transcribe_session* session, uint32_t index,
                                                      transcribe_token* token) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    return fill_entry(session, &RunOutput::tokens, index, token, [&](const ScriptedEntry& e, transcribe_token& r) {
      const std::int64_t times[2] = {e.start_ms, e.end_ms};
      const std::int64_t position = index;
      r.id = e.id;
      r.value = e.probability;
      std::memcpy(r.numbers_a, times, sizeof times);
      std::memcpy(r.numbers_b, &position, sizeof position);
    });
  });
}

TRANSCRIBE_API void transcribe_timings_init(transcribe_timings* timings) {
  prepare(timings);
}

TRANSCRIBE_API transcribe_status transcribe_get_timings(const transcribe_session* session,
                                                        transcribe_timings* timings) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    if (!header_ok(timings)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
    return with_output(session, [&](const RunOutput& out) {
      std::memcpy(timings->numbers, out.timings.data(), sizeof timings->numbers);
      return TRANSCRIBE_STATUS_OK;
    }, static_cast<transcribe_status>(TRANSCRIBE_STATUS_INVALID_STATE));
  });
}

TRANSCRIBE_API void transcribe_stream_params_init(transcribe_stream_params* params) {
  if (!prepare(params)) return;
  params->value_16 = 9;
  params->value_20 = 9;
}

TRANSCRIBE_API void transcribe_parakeet_stream_ext_init(transcribe_parakeet_stream_ext* ext) {
  prepare_ext(ext, kExtParakeet);
}

TRANSCRIBE_API void transcribe_parakeet_buffered_stream_ext_init(transcribe_parakeet_buffered_stream_ext* ext) {
  if (!prepare_ext(ext, kExtParakeetBuffered)) return;
  // The model's own window, until the caller sets one.
  ext->value_16 = 1;
  ext->chunk = 1120;
  ext->lookahead = 480;
}

TRANSCRIBE_API void transcribe_moonshine_streaming_stream_ext_init(transcribe_moonshine_streaming_stream_ext* ext) {
  prepare_ext(ext, kExtMoonshineStreaming);
}

TRANSCRIBE_API void transcribe_voxtral_realtime_stream_ext_init(transcribe_voxtral_realtime_stream_ext* ext) {
  prepare_ext(ext, kExtVoxtralRealtime);
}

namespace {

// The extension's description for the echo text, or a status refusing it.
std::int32_t read_extension(const ModelScript& script, const void* record, std::string& echo) {
  if (record == nullptr) {
    echo = "ext=none";
    return TRANSCRIBE_STATUS_OK;
  }
  std::uint32_t header[4];
  std::memcpy(header, record, sizeof header);
  if (header[1] != kLayoutTag || header[3] != kExtVersion) return TRANSCRIBE_STATUS_ABI_MISMATCH;
  const std::uint32_t kind = header[2];
  const std::pair<std::uint32_t, std::size_t> kSizes[] = {
      {kExtParakeet, sizeof(transcribe_parakeet_stream_ext)},
      {kExtParakeetBuffered, sizeof(transcribe_parakeet_buffered_stream_ext)},
      {kExtMoonshineStreaming, sizeof(transcribe_moonshine_streaming_stream_ext)},
      {kExtVoxtralRealtime, sizeof(transcribe_voxtral_realtime_stream_ext)}};
  auto known = std::find_if(std::begin(kSizes), std::end(kSizes), [&](const auto& k) { return k.first == kind; });
  if (known == std::end(kSizes) || header[0] != known->second) return TRANSCRIBE_STATUS_ABI_MISMATCH;
  const auto& accepted = script.accepted_extensions;
  if (std::find(accepted.begin(), accepted.end(), kind) == accepted.end()) {
    return TRANSCRIBE_STATUS_UNSUPPORTED_EXTENSION;
  }
  if (kind == kExtParakeetBuffered) {
    auto* ext = static_cast<const transcribe_parakeet_buffered_stream_ext*>(record);
    // Windows are whole 80 ms steps, as the encoder's frame rate asks.
    if (ext->chunk == 0 || ext->chunk % 80 != 0 || ext->lookahead % 80 != 0) {
      return TRANSCRIBE_STATUS_UNSUPPORTED_GEOMETRY;
    }
    echo = "ext=PKBS v16=" + std::to_string(ext->value_16) + " chunk=" + std::to_string(ext->chunk) +
           " lookahead=" + std::to_string(ext->lookahead);
    return TRANSCRIBE_STATUS_OK;
  }
  echo = "ext=" + std::string(reinterpret_cast<const char*>(&header[2]), 4);
  return TRANSCRIBE_STATUS_OK;
}

// The next scripted text of a stream, if the script has one for this step.
void advance(const std::vector<NullableText>& steps, std::size_t step, std::string& text, bool& is_null,
             bool& changed) {
  if (step >= steps.size()) return;
  const NullableText& next = steps[step];
  const bool next_null = !next.has_value();
  const std::string value = next.value_or("");
  changed = changed || value != text || next_null != is_null;
  text = value;
  is_null = next_null;
}

void fill_update(const StreamState& stream, bool first_changed, bool second_changed, bool final_update,
                 transcribe_stream_update* update) {
  const std::uint64_t input_ms = stream.samples * 1000 / 16000;
  update->bytes_8[0] = final_update ? 1 : 0;
  update->bytes_8[1] = 0;
  update->revision = stream.revision;
  update->input_received_ms = input_ms;
  update->committed_audio_ms = stream.committed_ms;
  update->buffered_ms = input_ms - stream.committed_ms;
  update->first_changed = first_changed ? 1 : 0;
  update->second_changed = second_changed ? 1 : 0;
}

}  // namespace

TRANSCRIBE_API transcribe_status transcribe_stream_begin(transcribe_session* session, const transcribe_run_params* run,
                                                         const transcribe_stream_params* params) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    if (session == nullptr) return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
    transcribe_model* model = session->model;
    RunningGuard running(model);
    if (running.overlapped()) return TRANSCRIBE_STATUS_INVALID_STATE;
    const ModelScript& script = model->script;
    std::uint32_t invocation = model->next_invocation("stream_begin");
    std::int32_t status = perform(script.call("stream_begin"), "stream_begin", invocation);
    if (status != 0) return status;
    if (!header_ok(params)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
    if (!script.streaming) return TRANSCRIBE_STATUS_UNSUPPORTED_STREAMING;
    if (std::int32_t s = check_run_params(script, run); s != 0) return s;
    std::string echo;
    if (std::int32_t s = read_extension(script, params->extension, echo); s != 0) return s;
    std::lock_guard lock(session->mutex);
    if (session->stream.open) return TRANSCRIBE_STATUS_INVALID_STATE;
    return guarded([&]() -> transcribe_status {
      session->stream = StreamState{};
      session->stream.open = true;
      session->stream.echo = echo + " p16=" + std::to_string(params->value_16) + " p20=" +
                             std::to_string(params->value_20) + " language=" + show(run->language) +
                             " task=" + std::to_string(run->task);
      return TRANSCRIBE_STATUS_OK;
    }, TRANSCRIBE_STATUS_OUT_OF_MEMORY);
  });
}

TRANSCRIBE_API void transcribe_stream_update_init(transcribe_stream_update* update) {
  prepare(update);
}

TRANSCRIBE_API transcribe_status transcribe_stream_feed(transcribe_session* session, const float* samples,
                                                        int32_t n_samples, transcribe_stream_update* update) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    if (session == nullptr || n_samples < 0 || (samples == nullptr && n_samples > 0)) {
      return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
    }
    if (!header_ok(update)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
    transcribe_model* model = session->model;
    RunningGuard running(model);
    if (running.overlapped()) return TRANSCRIBE_STATUS_INVALID_STATE;
    const ModelScript& script = model->script;
    std::uint32_t invocation = model->next_invocation("stream_feed");
    std::int32_t status = perform(script.call("stream_feed"), "stream_feed", invocation);
    if (status != 0) return status;
    std::lock_guard lock(session->mutex);
    StreamState& stream = session->stream;
    if (!stream.open) return TRANSCRIBE_STATUS_INVALID_STATE;
    volatile float sink = touch(samples, n_samples);
    (void)sink;
    stream.samples += static_cast<std::uint64_t>(n_samples);
    bool first = false, second = false;
    advance(script.stream_committed, stream.feeds, stream.committed, stream.committed_null, first);
    advance(script.stream_tentative, stream.feeds, stream.tentative, stream.tentative_null, second);
    ++stream.feeds;
    if (first) stream.committed_ms = stream.samples * 1000 / 16000;
    if (first || second) ++stream.revision;
    fill_update(stream, first, second, false, update);
    return TRANSCRIBE_STATUS_OK;
  });
}

TRANSCRIBE_API void transcribe_stream_text_init(transcribe_stream_text* text) {
  prepare(text);
}

TRANSCRIBE_API transcribe_status transcribe_stream_get_text(transcribe_session* session, transcribe_stream_text* text) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    if (session == nullptr) return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
    if (!header_ok(text)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
    std::lock_guard lock(session->mutex);
    const StreamState& stream = session->stream;
    return guarded([&]() -> transcribe_status {
      session->out_first = session->model->script.stream_echo ? stream.echo : stream.committed + stream.tentative;
      session->out_committed = stream.committed;
      session->out_tentative = stream.tentative;
      text->first = session->out_first.c_str();
      text->slot_16 = session->out_first.size();
      text->committed = stream.committed_null ? nullptr : session->out_committed.c_str();
      text->slot_32 = session->out_committed.size();
      text->tentative = stream.tentative_null ? nullptr : session->out_tentative.c_str();
      text->slot_48 = session->out_tentative.size();
      text->slot_56 = stream.revision;
      return TRANSCRIBE_STATUS_OK;
    }, TRANSCRIBE_STATUS_OUT_OF_MEMORY);
  });
}

TRANSCRIBE_API transcribe_status transcribe_stream_finalize(transcribe_session* session,
                                                            transcribe_stream_update* update) {
  return entry(static_cast<transcribe_status>(TRANSCRIBE_STATUS_OUT_OF_MEMORY), [&]() -> transcribe_status {
    if (session == nullptr) return TRANSCRIBE_STATUS_INVALID_ARGUMENT;
    if (!header_ok(update)) return TRANSCRIBE_STATUS_ABI_MISMATCH;
    transcribe_model* model = session->model;
    RunningGuard running(model);
    if (running.overlapped()) return TRANSCRIBE_STATUS_INVALID_STATE;
    const ModelScript& script = model->script;
    std::uint32_t invocation = model->next_invocation("stream_finalize");
    std::int32_t status = perform(script.call("stream_finalize"), "stream_finalize", invocation);
    std::lock_guard lock(session->mutex);
    StreamState& stream = session->stream;
    if (!stream.open) return TRANSCRIBE_STATUS_INVALID_STATE;
    // A finalize ends the stream whatever its outcome.
    stream.open = false;
    if (status != 0) return status;
    return guarded([&]() -> transcribe_status {
      std::string final_text = script.stream_final ? script.stream_final->value_or("")
                                                   : stream.committed + stream.tentative;
      const bool first = final_text != stream.committed || stream.committed_null;
      const bool second = !stream.tentative.empty() || stream.tentative_null;
      stream.committed = std::move(final_text);
      stream.committed_null = script.stream_final && !script.stream_final->has_value();
      stream.tentative.clear();
      stream.tentative_null = false;
      stream.committed_ms = stream.samples * 1000 / 16000;
      if (first || second) ++stream.revision;
      fill_update(stream, first, second, true, update);
      return TRANSCRIBE_STATUS_OK;
    }, TRANSCRIBE_STATUS_OUT_OF_MEMORY);
  });
}

TRANSCRIBE_API void transcribe_stream_reset(transcribe_session* session) {
  entry_void([&] {
    if (session == nullptr) return;
    transcribe_model* model = session->model;
    RunningGuard running(model);
    std::uint32_t invocation = model->next_invocation("stream_reset");
    (void)perform(model->script.call("stream_reset"), "stream_reset", invocation);
    std::lock_guard lock(session->mutex);
    session->stream = StreamState{};
    send_log(4, "stand-in: stream reset");
  });
}


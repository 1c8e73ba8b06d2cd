#include "platform/windows/webview2_pages.h"

#include <objbase.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/build_info.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/thread.h"
#include "platform/dynamic_library.h"
#include "platform/page_navigation.h"
#include "platform/page_script.h"
#include "platform/windows/wide.h"
#include "platform/windows/webview2_protocol.h"

namespace murmex::platform::windows {
namespace {

constexpr const char* kWebViewLog = "murmex_app_lib::platform";
// The runtime this SDK was made for: the oldest one it asks of the system.
constexpr wchar_t kTargetRuntimeVersion[] = L"156.0.4314.35";
constexpr UINT kPageLoadLimitMs = 30000;

// ---- COM without the SDK's C++ helpers (MSVC's alone) ------------------------

constexpr unsigned hex_digit(char c) {
  return c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
         : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                : static_cast<unsigned>(c - 'A' + 10);
}

// "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d", as the SDK's header names each interface.
constexpr GUID guid(const char (&text)[37]) {
  auto hex = [&](int from, int digits) {
    unsigned long long value = 0;
    for (int i = 0; i < digits; ++i) value = value * 16 + hex_digit(text[from + i]);
    return value;
  };
  GUID id{};
  id.Data1 = static_cast<unsigned long>(hex(0, 8));
  id.Data2 = static_cast<unsigned short>(hex(9, 4));
  id.Data3 = static_cast<unsigned short>(hex(14, 4));
  id.Data4[0] = static_cast<unsigned char>(hex(19, 2));
  id.Data4[1] = static_cast<unsigned char>(hex(21, 2));
  for (int i = 0; i < 6; ++i) id.Data4[2 + i] = static_cast<unsigned char>(hex(24 + 2 * i, 2));
  return id;
}

// mingw's headers give the SDK's interfaces no __uuidof: each one's id is
// named here.
template <typename Interface>
constexpr GUID interface_id();
#define MURMEX_INTERFACE_ID(Interface, text) \
  template <>                                \
  constexpr GUID interface_id<Interface>() { \
    return guid(text);                       \
  }
MURMEX_INTERFACE_ID(IUnknown, "00000000-0000-0000-c000-000000000046")
MURMEX_INTERFACE_ID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d")
MURMEX_INTERFACE_ID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "6c4819f3-c9b7-4260-8127-c9f5bde7f68c")
MURMEX_INTERFACE_ID(ICoreWebView2NavigationStartingEventHandler, "9adbe429-f36d-432b-9ddc-f8881fbd76e3")
MURMEX_INTERFACE_ID(ICoreWebView2WebMessageReceivedEventHandler, "57213f19-00e6-49fa-8e07-898ea01ecbd2")
MURMEX_INTERFACE_ID(ICoreWebView2WebResourceRequestedEventHandler, "ab00b74c-15f1-4646-80e8-e76341d25d71")
MURMEX_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventHandler, "d4c185fe-c81c-4989-97af-2d3fa7ab5651")
MURMEX_INTERFACE_ID(ICoreWebView2NavigationCompletedEventHandler, "d33a35bf-1c49-4f98-93ab-006e0533fe1c")
MURMEX_INTERFACE_ID(ICoreWebView2EnvironmentOptions, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5")
MURMEX_INTERFACE_ID(ICoreWebView2EnvironmentOptions4, "ac52d13f-0d38-475a-9dca-876580d6793e")
MURMEX_INTERFACE_ID(ICoreWebView2CustomSchemeRegistration, "d60ac92c-37a6-4b26-a39e-95cfe59047bb")
MURMEX_INTERFACE_ID(ICoreWebView2Controller2, "c979903e-d4ca-4228-92eb-47ee3fa96eab")
#undef MURMEX_INTERFACE_ID

bool same_id(REFIID a, const GUID& b) { return std::memcmp(&a, &b, sizeof b) == 0; }

// Holds one reference.
template <typename T>
class Com {
 public:
  Com() = default;
  explicit Com(T* adopted) : p_(adopted) {}
  Com(const Com& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Com& operator=(Com other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Com() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter; drops what was held.
  T** put() {
    *this = Com();
    return &p_;
  }
  static Com share(T* p) {
    if (p) p->AddRef();
    return Com(p);
  }

 private:
  T* p_ = nullptr;
};

template <typename T>
Com<T> query(IUnknown* from) {
  Com<T> out;
  if (from) from->QueryInterface(interface_id<T>(), reinterpret_cast<void**>(out.put()));
  return out;
}

// A text the engine allocated (CoTaskMemAlloc), in UTF-8.
std::string taken_text(LPWSTR text) {
  if (!text) return {};
  std::string out = from_wide(text);
  CoTaskMemFree(text);
  return out;
}

LPWSTR com_text(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = L'\0';
  return out;
}

template <typename Base>
class RefCounted : public Base {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (same_id(iid, interface_id<IUnknown>()) || same_id(iid, interface_id<Base>())) {
      *out = static_cast<Base*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 protected:
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// A handler the engine calls back (a completion, an event) as a function.
template <typename Interface, typename... Args>
class Handler final : public RefCounted<Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // Nothing may unwind into the engine.
    try {
      return fn_(args...);
    } catch (...) {
      LOG_ERROR(kWebViewLog, "a web view callback failed: {}", describe_current_exception());
      return E_FAIL;
    }
  }

 private:
  std::function<HRESULT(Args...)> fn_;
};

template <typename Interface, typename... Args, typename F>
Com<Interface> handler(F fn) {
  return Com<Interface>(new Handler<Interface, Args...>(std::function<HRESULT(Args...)>(std::move(fn))));
}

// One of the program's schemes as the engine is to treat it: secure (pages
// get what secure origins get), with a host ("murmex://localhost"), and
// reachable from the own pages' origin.
class SchemeRegistration final : public RefCounted<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    *name = com_text(scheme_);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    *secure = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    if (!*origins) return E_OUTOFMEMORY;
    (*origins)[0] = com_text(to_wide(kOwnPageOrigin));
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    *has = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

 private:
  std::wstring scheme_;
};

// The environment's options: the runtime asked for and the program's two
// schemes; everything else is the engine's default.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (same_id(iid, interface_id<IUnknown>()) || same_id(iid, interface_id<ICoreWebView2EnvironmentOptions>())) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (same_id(iid, interface_id<ICoreWebView2EnvironmentOptions4>())) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return text(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return text(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return text(kTargetRuntimeVersion, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** out) override {
    const std::wstring schemes[] = {to_wide(kPageScheme), to_wide(kFileScheme)};
    *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(sizeof(void*) * std::size(schemes)));
    if (!*out) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < std::size(schemes); ++i) (*out)[i] = new SchemeRegistration(schemes[i]);
    *count = static_cast<UINT32>(std::size(schemes));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  ~EnvironmentOptions() = default;
  static HRESULT text(std::wstring_view of, LPWSTR* value) {
    *value = com_text(of);
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  std::atomic<ULONG> refs_{1};
  std::wstring arguments_;
  std::wstring language_;
};

// ---- the loader --------------------------------------------------------------

struct Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) runtime_version = nullptr;
};

constexpr const char* kLoaderFile = "WebView2Loader.dll";

Result<Loader> open_loader() {
  auto path = find_program_library(kLoaderFile, program_library_folders(), MURMEX_WEBVIEW2_LOADER);
  if (!path) return Error{path.error()};
  auto library = system_library_loader()->open(*path);
  if (!library) return Error{library.error()};
  Loader loader;
  Status looked_up[] = {
      find_function(**library, "CreateCoreWebView2EnvironmentWithOptions", loader.create_environment),
      find_function(**library, "GetAvailableCoreWebView2BrowserVersionString", loader.runtime_version)};
  auto table = complete_table(loader, looked_up);
  // The engine's threads call into it until the process ends.
  if (table) keep_loaded(std::move(library).value());
  return table;
}

Result<const Loader*> loader() {
  static const Result<Loader>* loaded = [] {
    auto opened = open_loader();
    if (!opened)
      return new Result<Loader>(
          make_error("the web views' loader {} is not available: {}", kLoaderFile, opened.error()));
    return new Result<Loader>(std::move(opened));
  }();
  return table_once(loaded);
}

Error no_runtime(std::string_view why) {
  return make_error(
      "the Microsoft Edge WebView2 Runtime, which shows the program's windows, is not installed: {}; install it from "
      "Microsoft and start the program again",
      why);
}

// The bytes `response` stands for, as a stream the engine reads.
Com<IStream> body_stream(const SchemeResponse& response) {
  std::string bytes = response.body;
  if (!response.file.empty() && response.file_length > 0) {
    std::ifstream file(response.file, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(response.file_offset));
    bytes.resize(static_cast<std::size_t>(response.file_length));
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  }
  return Com<IStream>(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
}

}  // namespace

Result<std::string> webview2_runtime_version() {
  auto found = loader();
  if (!found) return no_runtime(found.error());
  LPWSTR version = nullptr;
  const HRESULT result = (*found)->runtime_version(nullptr, &version);
  if (FAILED(result)) return no_runtime(hresult_text(result));
  std::string text = taken_text(version);
  if (text.empty()) return no_runtime("no runtime was found");
  return text;
}

// ---- what is served ------------------------------------------------------------

struct WebView2Pages::Environments {
  std::map<std::wstring, Com<ICoreWebView2Environment>> by_folder;
};

WebView2Pages::WebView2Pages(std::shared_ptr<MainThread> main, std::filesystem::path data_directory)
    : main_(std::move(main)),
      data_directory_(std::move(data_directory)),
      served_(std::make_shared<ServedPages>()),
      environments_(std::make_unique<Environments>()) {}

std::shared_ptr<WebView2Pages> WebView2Pages::create(std::shared_ptr<MainThread> main,
                                                     std::filesystem::path data_directory) {
  return std::shared_ptr<WebView2Pages>(new WebView2Pages(std::move(main), std::move(data_directory)));
}

WebView2Pages::~WebView2Pages() {
  // The engine's objects belong to the main thread.
  if (!main_->is_current()) (void)environments_.release();
}

void WebView2Pages::serve_assets(WebAssetSource source) { served_->serve_assets(std::move(source)); }

void WebView2Pages::serve_files(WebFileResolver resolver) { served_->serve_files(std::move(resolver)); }

void WebView2Pages::handle_calls(PageCallHandler handler) { served_->handle_calls(std::move(handler)); }

void WebView2Pages::open_links_with(LinkOpener opener) { served_->open_links_with(std::move(opener)); }

PageViewFactory WebView2Pages::factory() {
  std::weak_ptr<WebView2Pages> weak = weak_from_this();
  return [weak](HWND window, const WindowOptions& options) -> Result<std::unique_ptr<PageView>> {
    auto self = weak.lock();
    if (!self) return make_error("the web views have ended");
    return self->open(window, options);
  };
}

// ---- one window's view -----------------------------------------------------------

namespace {

// What the callbacks of one view share with the view. Main thread only.
struct ViewState {
  std::string label;
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> webview;
  std::shared_ptr<ServedPages> served;
  std::shared_ptr<MainThread> main;
  // A new document: answers meant for the one before are not delivered.
  std::uint64_t generation = 0;
  enum class Load { Loading, Loaded, Failed } load = Load::Loading;
  std::string load_error;

  void run_script(std::uint64_t for_generation, const std::string& script) {
    if (!webview || for_generation != generation) return;
    webview->ExecuteScript(to_wide(script).c_str(), nullptr);
  }
};

class WebView2View final : public PageView {
 public:
  explicit WebView2View(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}
  ~WebView2View() override {
    if (state_->controller) state_->controller->Close();
    state_->webview = Com<ICoreWebView2>();
    state_->controller = Com<ICoreWebView2Controller>();
  }
  void fit(const RECT& client) override {
    if (state_->controller) state_->controller->put_Bounds(client);
  }
  void run_script(const std::string& script) override { state_->run_script(state_->generation, script); }
  void focus() override {
    if (state_->controller) state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  // The engine opens its tools in a window of their own, which the user
  // closes; it has no call to close them.
  Status toggle_devtools() override {
    if (!state_->webview) return Error{"the window shows no page"};
    const HRESULT opened = state_->webview->OpenDevToolsWindow();
    if (FAILED(opened)) return make_error("cannot open the developer tools: {}", hresult_text(opened));
    return {};
  }

 private:
  std::shared_ptr<ViewState> state_;
};

NavigationDecision decide(const std::string& address, bool user, bool new_window) {
  return decide_navigation(
      NavigationRequest{address, user ? NavigationCause::LinkClicked : NavigationCause::Other, user, new_window});
}

// Whether the view may go to `address`; a link to open elsewhere goes to
// the link opener here.
bool allow(ViewState& view, const std::string& address, bool user, bool new_window) {
  switch (decide(address, user, new_window)) {
    case NavigationDecision::Show: return true;
    case NavigationDecision::OpenInBrowser: {
      const auto opener = view.served->links();
      Status opened = Error{"nothing opens links here"};
      try {
        if (opener) opened = opener(address);
      } catch (...) {
        opened = Error{describe_current_exception()};
      }
      if (opened)
        LOG_DEBUG(kWebViewLog, "window \"{}\" handed a link to {} to the system's browser", view.label,
                  address_for_log(address));
      else
        LOG_WARN(kWebViewLog, "window \"{}\" could not hand a link to {} to the system's browser: {}", view.label,
                 address_for_log(address), opened.error());
      return false;
    }
    case NavigationDecision::Refuse: break;
  }
  LOG_WARN(kWebViewLog, "window \"{}\" refused {} to {}", view.label, new_window ? "a new window" : "a navigation",
           address_for_log(address));
  return false;
}

void on_page_call(const std::shared_ptr<ViewState>& view, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  LPWSTR json = nullptr;
  if (FAILED(args->get_Source(&source))) return;
  const std::string shown = taken_text(source);
  if (FAILED(args->get_WebMessageAsJson(&json))) return;
  auto message = parse_page_call(taken_text(json));
  if (!message) return;
  const std::uint64_t call_id = message->id;
  PageCallRequest request = page_call_request(view->label, shown, std::move(*message));
  std::weak_ptr<ViewState> weak = view;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  PageReply reply = [weak, main = view->main, generation = view->generation, call_id, answered](bool ok,
                                                                                                std::string result) {
    if (answered->exchange(true)) return;  // one answer per call
    auto script = reply_script(call_id, ok, result);
    if (main->is_current()) {
      if (auto state = weak.lock()) state->run_script(generation, script);
      return;
    }
    (void)main->post([weak, generation, script = std::move(script)] {
      if (auto state = weak.lock()) state->run_script(generation, script);
    });
  };
  const PageCallHandler calls = view->served->calls();
  if (!calls) {
    std::string error;
    json::append_json_string(error, "no handler takes the pages' calls");
    return reply(false, error);
  }
  try {
    calls(std::move(request), reply);
  } catch (...) {
    std::string error;
    json::append_json_string(error, describe_current_exception());
    reply(false, error);
  }
}

void on_resource_request(ViewState& view, ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return;
  const std::string address = taken_text(uri);
  SchemeResponse answer;
  if (address.starts_with(fmt::format("{}:", kPageScheme))) {
    answer = own_page_response(address, view.served->assets());
  } else if (address.starts_with(fmt::format("{}:", kFileScheme))) {
    std::optional<std::string> range;
    Com<ICoreWebView2HttpRequestHeaders> headers;
    BOOL has_range = FALSE;
    if (SUCCEEDED(request->get_Headers(headers.put())) && headers &&
        SUCCEEDED(headers->Contains(L"Range", &has_range)) && has_range) {
      LPWSTR value = nullptr;
      if (SUCCEEDED(headers->GetHeader(L"Range", &value))) range = taken_text(value);
    }
    answer = file_response(address, range, view.served->files());
  } else {
    return;
  }
  Com<ICoreWebView2WebResourceResponse> response;
  Com<IStream> body = body_stream(answer);
  if (SUCCEEDED(view.environment->CreateWebResourceResponse(body.get(), answer.status, to_wide(answer.reason).c_str(),
                                                            to_wide(answer.headers).c_str(), response.put())))
    args->put_Response(response.get());
}

// The page path as an address: spaces and other bytes escaped, the
// separators of a path and a query kept.
std::string escaped_page(std::string_view page) {
  while (page.starts_with('/')) page.remove_prefix(1);
  std::string out;
  for (unsigned char c : page) {
    if (std::isalnum(c) || std::string_view("-._~/?#=&").find(static_cast<char>(c)) != std::string_view::npos)
      out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Spins the main thread's loop until `done` or the load limit.
// The limits running now, by timer; main thread only.
std::map<UINT_PTR, bool*>& load_limits() {
  static std::map<UINT_PTR, bool*> limits;
  return limits;
}

bool wait_on_main(MainThread& main, const std::function<bool()>& done) {
  bool timed_out = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, kPageLoadLimitMs, [](HWND, UINT, UINT_PTR id, DWORD) {
    if (auto it = load_limits().find(id); it != load_limits().end()) *it->second = true;
  });
  load_limits()[timer] = &timed_out;
  const bool finished = main.pump_until([&] { return done() || timed_out; }) && done();
  KillTimer(nullptr, timer);
  load_limits().erase(timer);
  return finished;
}

}  // namespace

Result<std::unique_ptr<PageView>> WebView2Pages::open(HWND window, const WindowOptions& options) {
  if (!main_->is_current()) return make_error("a web view is made on the main thread only");
  auto found = loader();
  if (!found) return no_runtime(found.error());
  // Every thread that makes web views takes part in COM as a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return make_error("COM cannot start: {}", hresult_text(com));

  auto view = std::make_shared<ViewState>();
  view->label = options.label;
  view->served = served_;
  view->main = main_;

  const std::filesystem::path folder = options.data_directory.value_or(data_directory_);
  auto& environment = environments_->by_folder[folder.wstring()];
  if (!environment) {
    std::optional<HRESULT> created;
    Com<ICoreWebView2Environment> made;
    Com<ICoreWebView2EnvironmentOptions> environment_options(new EnvironmentOptions());
    const HRESULT started = (*found)->create_environment(
        nullptr, folder.empty() ? nullptr : folder.c_str(), environment_options.get(),
        handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                ICoreWebView2Environment*>([&](HRESULT result, ICoreWebView2Environment* env) -> HRESULT {
          created = result;
          made = Com<ICoreWebView2Environment>::share(env);
          return S_OK;
        }).get());
    if (FAILED(started)) {
      environments_->by_folder.erase(folder.wstring());
      return no_runtime(hresult_text(started));
    }
    if (!wait_on_main(*main_, [&] { return created.has_value(); }) || FAILED(*created) || !made) {
      environments_->by_folder.erase(folder.wstring());
      return no_runtime(created ? hresult_text(*created) : "the engine did not start in time");
    }
    environments_->by_folder[folder.wstring()] = made;
  }
  view->environment = environments_->by_folder[folder.wstring()];

  std::optional<HRESULT> created;
  const HRESULT started = view->environment->CreateCoreWebView2Controller(
      window, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                      ICoreWebView2Controller*>([&](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                created = result;
                view->controller = Com<ICoreWebView2Controller>::share(controller);
                return S_OK;
              }).get());
  if (FAILED(started) || !wait_on_main(*main_, [&] { return created.has_value(); }) || FAILED(*created) ||
      !view->controller)
    return make_error("the web view of window \"{}\" could not be made: {}", options.label,
                      hresult_text(FAILED(started) ? started : created.value_or(E_FAIL)));
  auto result = std::make_unique<WebView2View>(view);
  if (FAILED(view->controller->get_CoreWebView2(view->webview.put())) || !view->webview)
    return make_error("the web view of window \"{}\" has no page", options.label);

  if (options.transparent)
    if (auto controller2 = query<ICoreWebView2Controller2>(view->controller.get()))
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->webview->get_Settings(settings.put())) && settings) {
    const BOOL tools = build_info::developer_tools() ? TRUE : FALSE;
    settings->put_AreDevToolsEnabled(tools);
    settings->put_AreDefaultContextMenusEnabled(tools);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
  }

  std::weak_ptr<ViewState> weak = view;
  EventRegistrationToken token{};
  view->webview->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            auto state = weak.lock();
            LPWSTR uri = nullptr;
            BOOL user = FALSE;
            if (!state || FAILED(args->get_Uri(&uri))) return args->put_Cancel(TRUE);
            args->get_IsUserInitiated(&user);
            const std::string address = taken_text(uri);
            if (!allow(*state, address, user != FALSE, false)) return args->put_Cancel(TRUE);
            ++state->generation;
            return S_OK;
          })
          .get(),
      &token);
  view->webview->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            // Handled without a window of its own: no page opens one.
            args->put_Handled(TRUE);
            auto state = weak.lock();
            LPWSTR uri = nullptr;
            BOOL user = FALSE;
            if (!state || FAILED(args->get_Uri(&uri))) return S_OK;
            args->get_IsUserInitiated(&user);
            (void)allow(*state, taken_text(uri), user != FALSE, true);
            return S_OK;
          })
          .get(),
      &token);
  view->webview->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
          [weak](ICoreWebView2* webview, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            auto state = weak.lock();
            if (!state || state->load != ViewState::Load::Loading) return S_OK;
            BOOL ok = FALSE;
            args->get_IsSuccess(&ok);
            LPWSTR uri = nullptr;
            webview->get_Source(&uri);
            const std::string shown = taken_text(uri);
            if (ok) {
              // Start-up timing watches for this line.
              LOG_DEBUG(kWebViewLog, "window \"{}\" finished loading {}", state->label, shown);
              state->load = ViewState::Load::Loaded;
            } else {
              COREWEBVIEW2_WEB_ERROR_STATUS status{};
              args->get_WebErrorStatus(&status);
              state->load = ViewState::Load::Failed;
              state->load_error = fmt::format("{}: web error {}", shown, static_cast<int>(status));
            }
            return S_OK;
          })
          .get(),
      &token);
  view->webview->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            if (auto state = weak.lock()) on_page_call(state, args);
            return S_OK;
          })
          .get(),
      &token);
  for (std::string_view scheme : {kPageScheme, kFileScheme})
    view->webview->AddWebResourceRequestedFilter(to_wide(fmt::format("{}:*", scheme)).c_str(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view->webview->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2WebResourceRequestedEventArgs*>([weak](ICoreWebView2*,
                                                                  ICoreWebView2WebResourceRequestedEventArgs* args)
                                                               -> HRESULT {
        if (auto state = weak.lock()) on_resource_request(*state, args);
        return S_OK;
      }).get(),
      &token);
  view->webview->AddScriptToExecuteOnDocumentCreated(to_wide(page_script("window.chrome.webview")).c_str(), nullptr);

  RECT client{};
  GetClientRect(window, &client);
  view->controller->put_Bounds(client);
  const HRESULT navigated = view->webview->Navigate(to_wide(own_page_address(escaped_page(options.page))).c_str());
  if (FAILED(navigated))
    return make_error("window \"{}\" cannot show its page: {}", options.label, hresult_text(navigated));
  if (!wait_on_main(*main_, [&] { return view->load != ViewState::Load::Loading; }))
    return make_error("the page of window \"{}\" did not finish loading in time", options.label);
  if (view->load == ViewState::Load::Failed) return Error{view->load_error};
  return std::unique_ptr<PageView>(std::move(result));
}

}  // namespace murmex::platform::windows

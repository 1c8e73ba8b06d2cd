#include "platform/linux/desktop/web_views.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

#include <brotli/decode.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "common/build_info.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/thread.h"
#include "platform/byte_range.h"
#include "platform/files.h"
#include "platform/page_navigation.h"
#include "platform/page_script.h"

namespace murmex::platform::linux_desktop {

namespace {

constexpr const char* kAppScheme = "murmex";
constexpr const char* kFileScheme = "asset";
constexpr const char* kLogTarget = "murmex_app_lib::platform";
// The name of the script-message channel the pages post their calls to.
constexpr std::string_view kCallChannel = "murmex";

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The request's path without its leading "/", percent-decoded; none when
// the decoding yields no text (an encoded NUL, a stray "%").
std::optional<std::string> decoded_path(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  GText decoded(g_uri_unescape_string(path ? path : "", nullptr));
  if (!decoded) return std::nullopt;
  return std::string(decoded.get());
}

void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const char* mime,
                        SoupMessageHeaders* headers, int status = 200) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  soup_message_headers_replace(headers, "Content-Type", mime);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// A recording for a page, whole or the one byte range asked for, with its
// length and range headers: the engine's media loader asks for the first
// bytes of a source with a Range to learn its type, and a page reading a
// part of a file gets just that part. (The engine's media back end streams
// no custom scheme itself, so pages play the copy they read from here.)
void finish_with_file_part(WebKitURISchemeRequest* request, const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr, &error);
  GFileInputStream* opened = info ? g_file_read(file, nullptr, &error) : nullptr;
  g_object_unref(file);
  if (!opened) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, error ? error->message : "cannot be read");
    if (error) g_error_free(error);
    if (info) g_object_unref(info);
    return;
  }
  const auto size = static_cast<std::uint64_t>(std::max<goffset>(g_file_info_get_size(info), 0));
  g_object_unref(info);

  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = asked ? soup_message_headers_get_one(asked, "Range") : nullptr;
  const ByteRangeAnswer part =
      answer_byte_range(range ? std::optional<std::string_view>(range) : std::nullopt, size);

  GInputStream* body = G_INPUT_STREAM(opened);
  g_object_ref(body);
  if (part.status == 416) {
    g_object_unref(body);
    body = g_memory_input_stream_new();
  } else if (part.first > 0 &&
             !g_seekable_seek(G_SEEKABLE(opened), static_cast<goffset>(part.first), G_SEEK_SET, nullptr, &error)) {
    g_object_unref(body);
    g_object_unref(opened);
    finish_with_error(request, G_IO_ERROR_FAILED, error ? error->message : "cannot be read");
    if (error) g_error_free(error);
    return;
  } else if (part.last + 1 < size) {
    // A part that ends before the file does: the engine reads a stream to
    // its end, so the part is read out here.
    auto* bytes = static_cast<char*>(g_malloc(part.length));
    gsize got = 0;
    g_input_stream_read_all(body, bytes, part.length, &got, nullptr, &error);
    g_object_unref(body);
    if (error) {
      g_free(bytes);
      g_object_unref(opened);
      finish_with_error(request, G_IO_ERROR_FAILED, error->message);
      g_error_free(error);
      return;
    }
    body = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(got), g_free);
  }
  g_object_unref(opened);

  // Recordings are WAV files; the system's type guess names them in ways the
  // media element may not take ("audio/vnd.wave"), so the name it knows is given.
  std::string mime = "application/octet-stream";
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".wav") {
    mime = "audio/wav";
  } else {
    gboolean uncertain = FALSE;
    GText type(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
    GText guessed(g_content_type_get_mime_type(type.get()));
    if (guessed) mime = guessed.get();
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Pages fetch these from their own scheme's origin.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "murmex://localhost");
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Range, Accept-Ranges");
  soup_message_headers_set_content_length(headers, static_cast<goffset>(part.length));
  if (!part.content_range.empty()) soup_message_headers_append(headers, "Content-Range", part.content_range.c_str());
  finish_with_stream(request, body, static_cast<gint64>(part.length), mime.c_str(), headers, part.status);
  g_object_unref(body);
}

Monitor describe(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Monitor{area.x * scale, area.y * scale, static_cast<std::uint32_t>(area.width * scale),
                 static_cast<std::uint32_t>(area.height * scale), static_cast<double>(scale)};
}

// WebKitGTK hands a custom scheme's body to the page as it is, whatever its
// Content-Encoding says (only its network stack decodes), so compressed
// assets are expanded here; none when the data is damaged.
std::optional<std::string> brotli_decoded(std::string_view compressed) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!decoder) return std::nullopt;
  std::string out;
  std::size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[16384];
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
  }
  BrotliDecoderDestroyInstance(decoder);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

GdkDevice* pointer_device() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

template <typename R>
Status as_status(R result) {
  if (!result) return std::move(result).take_error();
  return {};
}

}  // namespace

struct GtkWebViews::Window {
  GtkWebViews* owner = nullptr;
  std::string label;
  std::uint64_t id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Counts committed page loads: an answer meant for an earlier page is dropped.
  std::uint64_t generation = 0;
  enum class Load { Loading, Loaded, Failed } load = Load::Loading;
  std::string load_error;
  // A size asked for and not yet confirmed by the window system: the window
  // takes it a little later, and whoever places the window by its size (the
  // overlays) must get the size it is about to have, not the one it had.
  std::optional<std::pair<int, int>> pending_size;
  // The size last reported to the window event handler, in logical pixels:
  // the window system also configures a window that only moved.
  std::pair<int, int> reported_size{0, 0};

  ~Window() {
    if (content) {
      g_signal_handlers_disconnect_by_data(content, this);
      g_object_unref(content);
    }
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    if (window) {
      g_signal_handlers_disconnect_by_data(window, this);
      gtk_widget_destroy(window);
      g_object_unref(window);
    }
  }
};

std::shared_ptr<GtkWebViews> GtkWebViews::create(std::shared_ptr<MainThread> main) {
  return std::shared_ptr<GtkWebViews>(new GtkWebViews(std::move(main)));
}

GtkWebViews::GtkWebViews(std::shared_ptr<MainThread> main)
    : main_(std::move(main)), served_(std::make_shared<ServedPages>()) {}

GtkWebViews::~GtkWebViews() {
  if (watched_settings_) g_signal_handlers_disconnect_by_data(watched_settings_, this);
  windows_.clear();
  for (auto& [_, context] : contexts_) g_object_unref(context);
  if (icon_) g_object_unref(icon_);
}

GtkWebViews::Window* GtkWebViews::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

template <typename T, typename F>
Result<T> GtkWebViews::on_window(std::string_view label, F f) const {
  auto result = main_->call<Result<T>>([&]() -> Result<T> {
    Window* window = find(label);
    if (!window) return make_error("no window labelled \"{}\"", label);
    return f(*window);
  });
  if (!result) return std::move(result).take_error();
  return std::move(*result);
}

// ---- windows ----------------------------------------------------------------

bool GtkWebViews::has_window(std::string_view label) const {
  return main_->call<bool>([&] { return find(label) != nullptr; }).value_or(false);
}

std::vector<std::string> GtkWebViews::window_labels() const {
  return main_
      ->call<std::vector<std::string>>([&] {
        std::vector<std::string> labels;
        for (const auto& [label, _] : windows_) labels.push_back(label);
        return labels;
      })
      .value_or({});
}

Result<PhysicalSize> GtkWebViews::window_size(std::string_view label) const {
  return on_window<PhysicalSize>(label, [](Window& w) -> Result<PhysicalSize> {
    const int scale = gtk_widget_get_scale_factor(w.window);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    int width = 0;
    int height = 0;
    if (gdk && gtk_widget_get_visible(w.window)) {
      // The frame the window manager draws around the window counts too. The
      // frame's extents come from the display server and can lag behind a
      // size the window already took (or was just given), so only what the
      // frame adds around the window is taken from them.
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      const int inner_width = gdk_window_get_width(gdk);
      const int inner_height = gdk_window_get_height(gdk);
      width = std::max(0, frame.width - inner_width) + (w.pending_size ? w.pending_size->first : inner_width);
      height = std::max(0, frame.height - inner_height) + (w.pending_size ? w.pending_size->second : inner_height);
    } else {
      gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    }
    return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  });
}

Result<double> GtkWebViews::window_scale_factor(std::string_view label) const {
  return on_window<double>(label, [](Window& w) -> Result<double> {
    return static_cast<double>(gtk_widget_get_scale_factor(w.window));
  });
}

Status GtkWebViews::set_window_position(std::string_view label, LogicalPosition position) {
  return as_status(on_window<bool>(label, [&](Window& w) -> Result<bool> {
    gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(std::lround(position.x)),
                    static_cast<int>(std::lround(position.y)));
    return true;
  }));
}

Result<bool> GtkWebViews::is_window_visible(std::string_view label) const {
  return on_window<bool>(label, [](Window& w) -> Result<bool> { return gtk_widget_get_visible(w.window) != FALSE; });
}

Status GtkWebViews::unminimize_window(std::string_view label) {
  return as_status(on_window<bool>(label, [](Window& w) -> Result<bool> {
    gtk_window_deiconify(GTK_WINDOW(w.window));
    return true;
  }));
}

Status GtkWebViews::show_window(std::string_view label) {
  return as_status(on_window<bool>(label, [](Window& w) -> Result<bool> {
    gtk_widget_show(w.window);
    return true;
  }));
}

Status GtkWebViews::focus_window(std::string_view label) {
  return as_status(on_window<bool>(label, [](Window& w) -> Result<bool> {
    gtk_window_present(GTK_WINDOW(w.window));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
    return true;
  }));
}

Status GtkWebViews::set_window_size(std::string_view label, LogicalSize size) {
  return as_status(on_window<bool>(label, [&](Window& w) -> Result<bool> {
    const int width = std::max(1, static_cast<int>(std::lround(size.width)));
    const int height = std::max(1, static_cast<int>(std::lround(size.height)));
    // A window the user cannot resize ignores resize requests and keeps its
    // default size: that size is the one asked for.
    if (!gtk_window_get_resizable(GTK_WINDOW(w.window))) gtk_window_set_default_size(GTK_WINDOW(w.window), width, height);
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
    if (gtk_widget_get_visible(w.window)) w.pending_size = std::make_pair(width, height);
    return true;
  }));
}

Status GtkWebViews::hide_window(std::string_view label) {
  return as_status(on_window<bool>(label, [](Window& w) -> Result<bool> {
    gtk_widget_hide(w.window);
    return true;
  }));
}

Status GtkWebViews::raise_topmost(std::string_view label) {
  return as_status(on_window<bool>(label, [](Window& w) -> Result<bool> {
    GtkWindow* window = GTK_WINDOW(w.window);
    gtk_window_set_keep_above(window, TRUE);
    // Shown without taking the focus from the window the user types in.
    const gboolean focus_on_map = gtk_window_get_focus_on_map(window);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_show(w.window);
    gtk_window_set_focus_on_map(window, focus_on_map);
    if (GdkWindow* gdk = gtk_widget_get_window(w.window)) gdk_window_raise(gdk);
    return true;
  }));
}

std::vector<Monitor> GtkWebViews::monitors() const {
  return main_
      ->call<std::vector<Monitor>>([] {
        std::vector<Monitor> out;
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return out;
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) out.push_back(describe(gdk_display_get_monitor(display, i)));
        return out;
      })
      .value_or({});
}

std::optional<Monitor> GtkWebViews::primary_monitor() const {
  return main_
      ->call<std::optional<Monitor>>([]() -> std::optional<Monitor> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::nullopt;
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // X servers without a primary output name none; the first one stands in.
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return std::nullopt;
        return describe(monitor);
      })
      .value_or(std::nullopt);
}

std::optional<CursorPoint> GtkWebViews::cursor_position() const {
  return main_
      ->call<std::optional<CursorPoint>>([]() -> std::optional<CursorPoint> {
        GdkDevice* pointer = pointer_device();
        if (!pointer) return std::nullopt;
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), x, y);
        const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
        return CursorPoint{x * scale, y * scale};
      })
      .value_or(std::nullopt);
}

std::optional<Monitor> GtkWebViews::monitor_under_cursor() const {
  return main_
      ->call<std::optional<Monitor>>([]() -> std::optional<Monitor> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::nullopt;
        GdkMonitor* monitor = nullptr;
        if (GdkDevice* pointer = pointer_device()) {
          int x = 0;
          int y = 0;
          gdk_device_get_position(pointer, nullptr, &x, &y);
          monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
        if (!monitor) monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return std::nullopt;
        return describe(monitor);
      })
      .value_or(std::nullopt);
}

// ---- web contexts and schemes ----------------------------------------------

WebKitWebContext* GtkWebViews::context_for(const std::optional<std::filesystem::path>& data_directory) {
  const std::string key = data_directory ? data_directory->string() : std::string();
  if (auto it = contexts_.find(key); it != contexts_.end()) return it->second;

  // Without a folder of its own, a window keeps its data where the engine
  // puts it by default: the program's name in the user's data and cache
  // folders. They are named here so that they can be made private first.
  std::filesystem::path data, cache, owned_from;
  if (data_directory) {
    data = *data_directory / "data";
    cache = *data_directory / "cache";
    owned_from = *data_directory;
  } else if (const char* name = g_get_prgname(); name && *name) {
    data = std::filesystem::path(g_get_user_data_dir()) / name;
    cache = std::filesystem::path(g_get_user_cache_dir()) / name;
  }
  WebKitWebContext* context = nullptr;
  if (!data.empty()) {
    // The engine makes its folders open to everyone to read; what the pages
    // keep (their storage, the cache of what they loaded) is the user's
    // alone, so the folders are made, or put right, before it writes.
    for (const auto& folder : {data, cache})
      if (auto made = create_private_folders(folder, owned_from); !made)
        LOG_WARN(kLogTarget, "the web views' folder {} is not private: {}", folder.string(), made.error());
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  } else {
    context = webkit_web_context_new();
  }

  // The callbacks hold the served content, not this object: a context may
  // outlive the views.
  auto holder = [](const std::shared_ptr<ServedPages>& served) { return new std::shared_ptr<ServedPages>(served); };
  auto release = [](gpointer data) { delete static_cast<std::shared_ptr<ServedPages>*>(data); };
  webkit_web_context_register_uri_scheme(
      context, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto& served = **static_cast<std::shared_ptr<ServedPages>*>(data);
        // The scheme's other hosts ("murmex://import?..." is a deep link) are
        // no pages of the program's.
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        if (!is_own_page_address(uri ? uri : ""))
          return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not one of the program's pages");
        auto path = decoded_path(request);
        const WebAssetSource source = served.assets();
        std::optional<WebAsset> asset;
        if (path && source) {
          try {
            asset = source(*path);
          } catch (...) {
            LOG_ERROR(kLogTarget, "serving {} failed: {}", *path, describe_current_exception());
          }
        }
        if (!asset) {
          finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found: " + path.value_or("(undecodable path)"));
          return;
        }
        if (asset->brotli) {
          auto expanded = brotli_decoded(asset->body);
          if (!expanded) return finish_with_error(request, G_IO_ERROR_INVALID_DATA, "damaged asset: " + *path);
          asset->body = std::move(*expanded);
        }
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        if (!asset->content_security_policy.empty())
          soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy.c_str());
        auto* body = new std::string(std::move(asset->body));
        GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        finish_with_stream(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), asset->mime_type.c_str(),
                           headers);
        g_object_unref(stream);
        g_bytes_unref(bytes);
      },
      holder(served_), release);
  webkit_web_context_register_uri_scheme(
      context, kFileScheme,
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto& served = **static_cast<std::shared_ptr<ServedPages>*>(data);
        auto address = decoded_path(request);
        if (!address) return finish_with_error(request, G_IO_ERROR_INVALID_FILENAME, "the address is not valid");
        if (address->starts_with('/')) address->erase(0, 1);
        const WebFileResolver resolver = served.files();
        if (!resolver) return finish_with_error(request, G_IO_ERROR_NOT_SUPPORTED, "no files are served");
        Result<std::filesystem::path> path = Error{""};
        try {
          path = resolver(*address);
        } catch (...) {
          path = Error{describe_current_exception()};
        }
        if (!path) return finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, path.error());
        finish_with_file_part(request, *path);
      },
      holder(served_), release);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, kFileScheme}) {
    // Secure: pages get the APIs kept for secure origins. CORS-enabled:
    // module scripts and fetch work across the program's own origins.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  contexts_.emplace(key, context);
  return context;
}

void GtkWebViews::serve_assets(WebAssetSource source) { served_->serve_assets(std::move(source)); }

void GtkWebViews::serve_files(WebFileResolver resolver) { served_->serve_files(std::move(resolver)); }

void GtkWebViews::handle_calls(PageCallHandler handler) { served_->handle_calls(std::move(handler)); }

void GtkWebViews::open_links_with(LinkOpener opener) { served_->open_links_with(std::move(opener)); }

// ---- making a window ---------------------------------------------------------

Status GtkWebViews::create_window(const WindowOptions& options) {
  auto result = main_->call<Status>([&] { return create_on_main(options); });
  if (!result) return std::move(result).take_error();
  return *result;
}

void GtkWebViews::set_window_icon(WindowIcon icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    LOG_WARN("murmex_app_lib::platform", "A window icon of {} x {} pixels with {} bytes is not used", icon.width, icon.height,
              icon.rgba.size());
    return;
  }
  (void)main_->call<bool>([&] {
    // The pixbuf owns a copy: the windows keep it after the caller's pixels are gone.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                       static_cast<int>(icon.height));
    if (!pixbuf) return false;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (std::uint32_t row = 0; row < icon.height; ++row)
      std::copy_n(icon.rgba.data() + std::size_t{row} * icon.width * 4, std::size_t{icon.width} * 4,
                  pixels + static_cast<std::size_t>(row) * stride);
    if (icon_) g_object_unref(icon_);
    icon_ = pixbuf;
    return true;
  });
}

Status GtkWebViews::create_on_main(const WindowOptions& options) {
  if (find(options.label)) return make_error("a window labelled \"{}\" exists already", options.label);
  watch_theme();
  auto window = std::make_unique<Window>();
  Window& w = *window;
  w.owner = this;
  w.label = options.label;
  w.id = next_window_id_++;

  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(w.window);
  GtkWindow* gtk_window = GTK_WINDOW(w.window);
  gtk_window_set_title(gtk_window, options.title.c_str());
  if (icon_) gtk_window_set_icon(gtk_window, icon_);
  // The size it is made with is no change of size.
  w.reported_size = {std::max(1, static_cast<int>(std::lround(options.inner_size.width))),
                     std::max(1, static_cast<int>(std::lround(options.inner_size.height)))};
  gtk_window_set_default_size(gtk_window, w.reported_size.first, w.reported_size.second);
  if (options.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = std::max(1, static_cast<int>(std::lround(options.min_inner_size->width)));
    geometry.min_height = std::max(1, static_cast<int>(std::lround(options.min_inner_size->height)));
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.position)
    gtk_window_move(gtk_window, static_cast<int>(std::lround(options.position->x)),
                    static_cast<int>(std::lround(options.position->y)));
  gtk_window_set_decorated(gtk_window, options.decorations);
  gtk_window_set_resizable(gtk_window, options.resizable);
  gtk_window_set_deletable(gtk_window, options.closable);
  gtk_window_set_keep_above(gtk_window, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(gtk_window, options.skip_taskbar);
  gtk_window_set_accept_focus(gtk_window, options.focusable);
  gtk_window_set_focus_on_map(gtk_window, options.focusable && options.focused);
  if (!options.minimizable && !options.maximizable) gtk_window_set_type_hint(gtk_window, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (options.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window)))
      gtk_widget_set_visual(w.window, visual);
    gtk_widget_set_app_paintable(w.window, TRUE);
  }
  g_signal_connect(w.window, "configure-event", G_CALLBACK((+[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
                     auto& window = *static_cast<Window*>(data);
                     const auto size = std::make_pair(event->width, event->height);
                     if (window.pending_size && *window.pending_size == size) window.pending_size.reset();
                     if (size != window.reported_size) {
                       window.reported_size = size;
                       const auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(window.window));
                       window.owner->events_.report(
                           WindowEvent::resized(window.label, {static_cast<std::uint32_t>(size.first) * scale,
                                                               static_cast<std::uint32_t>(size.second) * scale}));
                     }
                     return FALSE;
                   })),
                   &w);
  // GTK would destroy the window behind the host's back; the host decides.
  g_signal_connect(w.window, "delete-event", G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto& window = *static_cast<Window*>(data);
                     // A copy: a close that goes ahead destroys `window`.
                     window.owner->on_close_request(std::string(window.label));
                     return TRUE;
                   })),
                   &w);

  w.content = webkit_user_content_manager_new();
  g_signal_connect(w.content, ("script-message-received::" + std::string(kCallChannel)).c_str(),
                   G_CALLBACK((+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     auto& window = *static_cast<Window*>(data);
                     JSCValue* message = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_object(message)) return;
                     auto property = [&](const char* name) {
                       JSCValue* value = jsc_value_object_get_property(message, name);
                       return std::unique_ptr<JSCValue, decltype(&g_object_unref)>(value, g_object_unref);
                     };
                     auto text = [&](const char* name) {
                       auto value = property(name);
                       GText chars(jsc_value_is_string(value.get()) ? jsc_value_to_string(value.get()) : nullptr);
                       return chars ? std::string(chars.get()) : std::string();
                     };
                     auto id = property("id");
                     if (!jsc_value_is_number(id.get())) return;
                     const double call_id = jsc_value_to_double(id.get());
                     if (!(call_id >= 1) || call_id > 9007199254740991.0) return;
                     const bool raw = jsc_value_to_boolean(property("raw").get());
                     // The window, view and document come from the view that
                     // carried the message, never from its content: any
                     // document the view shows can post to the channel.
                     const char* shown = webkit_web_view_get_uri(window.view);
                     PageCallRequest request{window.label, window.label, text("command"), text("body"), raw,
                                             shown ? shown : ""};
                     if (raw) {
                       gsize length = 0;
                       std::unique_ptr<guchar, GFree> bytes(g_base64_decode(request.body.c_str(), &length));
                       request.body.assign(reinterpret_cast<const char*>(bytes.get()), length);
                     }
                     window.owner->on_page_call(window, static_cast<std::uint64_t>(call_id), std::move(request));
                   })),
                   &w);
  webkit_user_content_manager_register_script_message_handler(w.content, std::string(kCallChannel).c_str());
  const std::string own_pages = fmt::format("{}/*", kOwnPageOrigin);
  const gchar* const script_pages[] = {own_pages.c_str(), nullptr};
  const std::string bridge = page_script(fmt::format("window.webkit.messageHandlers.{}", kCallChannel));
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, script_pages, nullptr);
  webkit_user_content_manager_add_script(w.content, script);
  webkit_user_script_unref(script);

  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_for(options.data_directory),
                                        "user-content-manager", w.content, nullptr));
  if (options.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
  }
  // The inspector (and its context-menu entry) only where developer tools
  // are built in.
  if (build_info::developer_tools())
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(w.view), TRUE);
  // The window shows the program's pages and nothing else, whoever asks.
  g_signal_connect(w.view, "decide-policy",
                   G_CALLBACK((+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) -> gboolean {
                     // A response belongs to a navigation decided already.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto& window = *static_cast<Window*>(data);
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     if (window.owner->allow_navigation(window, action,
                                                        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION))
                       webkit_policy_decision_use(decision);
                     else
                       webkit_policy_decision_ignore(decision);
                     return TRUE;
                   })),
                   &w);
  // No page opens a window of its own: returning no view refuses it.
  g_signal_connect(w.view, "create", G_CALLBACK((+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                     auto& window = *static_cast<Window*>(data);
                     (void)window.owner->allow_navigation(window, action, true);
                     return nullptr;
                   })),
                   &w);
  // Nothing is dropped onto a page: the engine would open a dropped address
  // or file in the window. No page of the program takes drops.
  gtk_drag_dest_unset(GTK_WIDGET(w.view));
  g_signal_connect(w.view, "load-changed", G_CALLBACK((+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     auto& window = *static_cast<Window*>(data);
                     if (event == WEBKIT_LOAD_COMMITTED) ++window.generation;
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     // Start-up timing watches for this line.
                     const char* uri = webkit_web_view_get_uri(view);
                     LOG_DEBUG(kLogTarget, "window \"{}\" finished loading {}", window.label, uri ? uri : "");
                     if (window.load == Window::Load::Loading) window.load = Window::Load::Loaded;
                   })),
                   &w);
  g_signal_connect(w.view, "load-failed",
                   G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) -> gboolean {
                     auto& window = *static_cast<Window*>(data);
                     window.load = Window::Load::Failed;
                     window.load_error = fmt::format("{}: {}", uri ? uri : "", error ? error->message : "");
                     return FALSE;
                   })),
                   &w);
  // A web view asks for no size at all, and GTK then gives its window a
  // natural size of 200 x 200, below which a window the user cannot resize
  // never goes (the compact bar is 44 px high): the view asks for one pixel.
  gtk_widget_set_size_request(GTK_WIDGET(w.view), 1, 1);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));

  std::string page = options.page;
  while (page.starts_with('/')) page.erase(0, 1);
  GText escaped(g_uri_escape_string(page.c_str(), "/?#=&", FALSE));
  const std::string uri = own_page_address(escaped.get());
  webkit_web_view_load_uri(w.view, uri.c_str());
  if (options.visible) gtk_widget_show(w.window);

  // Wait for the page, spinning the loop: the page needs it to load. A
  // one-shot timeout bounds the wait.
  bool timed_out = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(load_limit_.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  // Listed already: the page may call the program while it loads.
  windows_.emplace(options.label, std::move(window));
  while (w.load == Window::Load::Loading && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  if (w.load != Window::Load::Loaded) {
    const std::string why = w.load == Window::Load::Failed ? w.load_error : "the page did not finish loading in time";
    windows_.erase(options.label);
    return make_error("the page of window \"{}\" did not load: {}", options.label, why);
  }
  return {};
}

WebKitWebView* GtkWebViews::web_view(std::string_view label) const {
  Window* window = find(label);
  return window ? window->view : nullptr;
}

// ---- window events -----------------------------------------------------------

namespace {

// GTK themes have no light/dark flag of their own: dark is the preference
// for dark variants or a theme named as a dark one ("Adwaita-dark",
// "Yaru:dark").
std::string gtk_theme(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark != FALSE;
  if (name) {
    GText lower(g_ascii_strdown(name, -1));
    const std::string_view theme(lower.get());
    dark = dark || theme.ends_with("-dark") || theme.ends_with(":dark");
    g_free(name);
  }
  return dark ? "Dark" : "Light";
}

}  // namespace

void GtkWebViews::on_window_event(WindowEventHandler handler) { events_.set(std::move(handler)); }

void GtkWebViews::on_close_request(const std::string& label) {
  if (events_.report(WindowEvent::close_requested(label))) return;
  // A window still waiting for its first page belongs to create_window,
  // which is waiting for it further up this stack.
  if (Window* window = find(label); window && window->load != Window::Load::Loading) windows_.erase(label);
}

void GtkWebViews::watch_theme() {
  if (watched_settings_) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  watched_settings_ = settings;
  theme_ = gtk_theme(settings);
  for (const char* property : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"})
    g_signal_connect(settings, property, G_CALLBACK((+[](GObject*, GParamSpec*, gpointer data) {
                       static_cast<GtkWebViews*>(data)->on_theme_setting();
                     })),
                     this);
}

void GtkWebViews::on_theme_setting() {
  std::string theme = gtk_theme(static_cast<GtkSettings*>(watched_settings_));
  // A switch between two light themes is no change of the system theme.
  if (theme == theme_) return;
  theme_ = theme;
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  for (auto& label : labels) (void)events_.report(WindowEvent::theme_changed(std::move(label), theme));
}

// ---- navigation ----------------------------------------------------------------

namespace {

NavigationCause cause_of(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationCause::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationCause::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationCause::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationCause::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationCause::FormResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER: break;
  }
  return NavigationCause::Other;
}

}  // namespace

bool GtkWebViews::allow_navigation(const Window& window, WebKitNavigationAction* action, bool new_window) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string address = uri ? uri : "";
  const NavigationRequest asked{address,
                                action ? cause_of(webkit_navigation_action_get_navigation_type(action))
                                       : NavigationCause::Other,
                                action && webkit_navigation_action_is_user_gesture(action), new_window};
  switch (decide_navigation(asked)) {
    case NavigationDecision::Show:
      return true;
    case NavigationDecision::OpenInBrowser: {
      const LinkOpener opener = served_->links();
      Status opened = Error{"nothing opens links here"};
      // Nothing may unwind into the web engine's signal emission.
      try {
        if (opener) opened = opener(address);
      } catch (...) {
        opened = Error{describe_current_exception()};
      }
      if (opened)
        LOG_DEBUG(kLogTarget, "window \"{}\" handed a link to {} to the system's browser", window.label,
                  address_for_log(address));
      else
        LOG_WARN(kLogTarget, "window \"{}\" could not hand a link to {} to the system's browser: {}", window.label,
                 address_for_log(address), opened.error());
      return false;
    }
    case NavigationDecision::Refuse:
      break;
  }
  LOG_WARN(kLogTarget, "window \"{}\" refused {} to {}", window.label, new_window ? "a new window" : "a navigation",
           address_for_log(address));
  return false;
}

// ---- calls and events --------------------------------------------------------

void GtkWebViews::on_page_call(Window& window, std::uint64_t call_id, PageCallRequest request) {
  std::weak_ptr<GtkWebViews> weak = weak_from_this();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  PageReply reply = [weak, main = main_, window_id = window.id, generation = window.generation, call_id,
                     answered](bool ok, std::string json) {
    if (answered->exchange(true)) return;  // one answer per call
    auto script = reply_script(call_id, ok, json);
    // An answer given on the main thread goes out at once rather than a
    // turn of the loop later: the page waits for it.
    if (main->is_current()) {
      if (auto self = weak.lock()) self->deliver(window_id, generation, script);
      return;
    }
    (void)main->post([weak, window_id, generation, script = std::move(script)] {
      if (auto self = weak.lock()) self->deliver(window_id, generation, script);
    });
  };
  const PageCallHandler handler = served_->calls();
  if (!handler) {
    std::string error;
    json::append_json_string(error, "no handler takes the pages' calls");
    return reply(false, error);
  }
  try {
    handler(std::move(request), reply);
  } catch (...) {
    std::string error;
    json::append_json_string(error, describe_current_exception());
    reply(false, error);
  }
}

void GtkWebViews::deliver(std::uint64_t window_id, std::uint64_t generation, const std::string& script) {
  for (auto& [_, window] : windows_) {
    if (window->id != window_id) continue;
    if (window->generation == generation)
      webkit_web_view_evaluate_javascript(window->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    return;
  }
}

Status GtkWebViews::emit(EventName event, const EventTarget& target, std::string payload_json) {
  return emit_named(event.text(), target, std::move(payload_json));
}

Status GtkWebViews::emit_named(std::string_view event, const EventTarget& target, std::string payload_json) {
  std::weak_ptr<GtkWebViews> weak = weak_from_this();
  return main_->post([weak, label = target.window_label, script = event_script(event, payload_json)] {
    auto self = weak.lock();
    if (!self) return;
    for (auto& [window_label, window] : self->windows_) {
      if (label && *label != window_label) continue;
      webkit_web_view_evaluate_javascript(window->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  });
}

}  // namespace murmex::platform::linux_desktop

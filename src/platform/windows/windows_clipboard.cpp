#include "platform/windows/windows_clipboard.h"

#include <charconv>
#include <cstring>
#include <utility>

#include <fmt/core.h>

#include "platform/windows/message_window.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {
namespace {

// Another program may hold the clipboard open for a moment (while it copies);
// a little patience before calling it busy.
constexpr int kOpenAttempts = 100;
constexpr DWORD kOpenRetryMs = 10;

// The clipboard opened for this scope, owned by `owner` for what is put on it.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (OpenClipboard(owner)) {
        open_ = true;
        return;
      }
      error_ = GetLastError();
      Sleep(kOpenRetryMs);
    }
  }
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  Status status() const {
    if (open_) return {};
    return make_error("the clipboard is in use by another program: {}", system_error_text(error_));
  }

 private:
  bool open_ = false;
  DWORD error_ = 0;
};

// Formats whose data is a handle only the owner's process can read, or that
// the system derives from one kept beside it.
bool is_handle_format(UINT format) {
  switch (format) {
    case CF_BITMAP:
    case CF_DSPBITMAP:
    case CF_PALETTE:
    case CF_METAFILEPICT:
    case CF_DSPMETAFILEPICT:
    case CF_DSPENHMETAFILE:
    case CF_OWNERDISPLAY: return true;
    default:
      return (format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST) ||
             (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST);
  }
}

// The system derives these from CF_UNICODETEXT, which is kept.
bool is_derived_text(UINT format) { return format == CF_TEXT || format == CF_OEMTEXT || format == CF_LOCALE; }

std::string format_name(UINT format) {
  if (format >= 0xC000) {
    wchar_t name[256];
    const int length = GetClipboardFormatNameW(format, name, 256);
    if (length > 0) return from_wide(std::wstring_view(name, static_cast<std::size_t>(length)));
  }
  return fmt::format("#{}", format);
}

Result<UINT> format_of_name(const std::string& name) {
  if (name == kClipboardTextFormat) return static_cast<UINT>(CF_UNICODETEXT);
  if (name.size() > 1 && name[0] == '#') {
    unsigned number = 0;
    auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
    if (error == std::errc() && end == name.data() + name.size() && number > 0 && number < 0xC000)
      return static_cast<UINT>(number);
  }
  const UINT registered = RegisterClipboardFormatW(to_wide(name).c_str());
  if (registered == 0)
    return make_error("cannot register the clipboard format {}: {}", name, system_error_text(GetLastError()));
  return registered;
}

// The bytes of a memory handle.
Result<std::string> global_bytes(HANDLE data) {
  const SIZE_T size = GlobalSize(data);
  if (size == 0) return std::string();
  const void* locked = GlobalLock(data);
  if (locked == nullptr) return make_error("cannot read clipboard data: {}", system_error_text(GetLastError()));
  std::string bytes(static_cast<const char*>(locked), size);
  GlobalUnlock(data);
  return bytes;
}

Result<HGLOBAL> global_of_bytes(std::string_view bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (memory == nullptr) return make_error("cannot allocate clipboard memory: {}", system_error_text(GetLastError()));
  void* locked = GlobalLock(memory);
  if (locked == nullptr) {
    GlobalFree(memory);
    return make_error("cannot allocate clipboard memory: {}", system_error_text(GetLastError()));
  }
  if (!bytes.empty()) std::memcpy(locked, bytes.data(), bytes.size());
  GlobalUnlock(memory);
  return memory;
}

// The Unicode text held, up to its terminating NUL; nothing without text.
Result<std::optional<std::string>> unicode_text() {
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::optional<std::string>();
    return make_error("the clipboard owner did not hand over its text: {}", system_error_text(GetLastError()));
  }
  auto bytes = global_bytes(data);
  if (!bytes) return std::move(bytes).take_error();
  std::wstring_view units(reinterpret_cast<const wchar_t*>(bytes->data()), bytes->size() / sizeof(wchar_t));
  units = units.substr(0, units.find(L'\0'));
  return std::optional<std::string>(from_wide(units));
}

Status put_format(UINT format, std::string_view bytes) {
  HANDLE handle = nullptr;
  if (format == CF_ENHMETAFILE) {
    handle = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), reinterpret_cast<const BYTE*>(bytes.data()));
    if (handle == nullptr)
      return make_error("cannot rebuild a clipboard metafile: {}", system_error_text(GetLastError()));
  } else {
    std::string wide_text;
    if (format == CF_UNICODETEXT) {
      const std::wstring wide = to_wide(bytes);
      wide_text.assign(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * sizeof(wchar_t));
      bytes = wide_text;
    }
    auto memory = global_of_bytes(bytes);
    if (!memory) return std::move(memory).take_error();
    handle = *memory;
  }
  if (SetClipboardData(format, handle) == nullptr) {
    const std::string why = system_error_text(GetLastError());
    if (format == CF_ENHMETAFILE) {
      DeleteEnhMetaFile(static_cast<HENHMETAFILE>(handle));
    } else {
      GlobalFree(handle);
    }
    return make_error("cannot put {} on the clipboard: {}", format_name(format), why);
  }
  return {};
}

}  // namespace

WindowsClipboard::WindowsClipboard(std::unique_ptr<MessageWindow> owner) : owner_(std::move(owner)) {}
WindowsClipboard::~WindowsClipboard() = default;

Result<std::shared_ptr<WindowsClipboard>> WindowsClipboard::open() {
  auto owner = MessageWindow::start("clipboard");
  if (!owner) return std::move(owner).take_error();
  return std::shared_ptr<WindowsClipboard>(new WindowsClipboard(std::move(owner).value()));
}

Result<std::string> WindowsClipboard::read_text() {
  OpenedClipboard opened(owner_->handle());
  if (auto status = opened.status(); !status) return std::move(status).take_error();
  auto text = unicode_text();
  if (!text) return std::move(text).take_error();
  if (!*text) return Error{"the clipboard holds no text"};
  return std::move(**text);
}

Status WindowsClipboard::write_text(std::string_view text) { return restore(clipboard_text(text)); }

Result<ClipboardContents> WindowsClipboard::snapshot() {
  OpenedClipboard opened(owner_->handle());
  if (auto status = opened.status(); !status) return std::move(status).take_error();
  ClipboardContents contents;
  const bool has_unicode = IsClipboardFormatAvailable(CF_UNICODETEXT) != 0;
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    if (is_handle_format(format) || (has_unicode && is_derived_text(format))) continue;
    if (format == CF_UNICODETEXT) {
      auto text = unicode_text();
      if (!text) return std::move(text).take_error();
      if (*text) contents.formats.push_back({std::string(kClipboardTextFormat), std::move(**text)});
      continue;
    }
    HANDLE data = GetClipboardData(format);
    if (data == nullptr) {
      return make_error("the clipboard owner did not hand over {}: {}", format_name(format),
                        system_error_text(GetLastError()));
    }
    std::string bytes;
    if (format == CF_ENHMETAFILE) {
      const UINT size = GetEnhMetaFileBits(static_cast<HENHMETAFILE>(data), 0, nullptr);
      bytes.resize(size);
      if (size > 0) GetEnhMetaFileBits(static_cast<HENHMETAFILE>(data), size, reinterpret_cast<BYTE*>(bytes.data()));
    } else {
      auto read = global_bytes(data);
      if (!read) return std::move(read).take_error();
      bytes = std::move(read).value();
    }
    contents.formats.push_back({format_name(format), std::move(bytes)});
  }
  return contents;
}

Status WindowsClipboard::restore(const ClipboardContents& contents) {
  OpenedClipboard opened(owner_->handle());
  if (auto status = opened.status(); !status) return status;
  if (!EmptyClipboard()) return make_error("cannot empty the clipboard: {}", system_error_text(GetLastError()));
  for (const auto& format : contents.formats) {
    auto id = format_of_name(format.name);
    if (!id) return std::move(id).take_error();
    if (is_handle_format(*id)) continue;
    if (auto put = put_format(*id, format.bytes); !put) return put;
  }
  return {};
}

}  // namespace murmex::platform::windows

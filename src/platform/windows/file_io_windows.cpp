#include "platform/file_io.h"

#include <windows.h>

#include <utility>

#include "platform/windows/wide.h"
#include "platform/windows/win_io.h"

namespace murmex::platform {
namespace {

using windows::Handle;

Error system_error(DWORD code) { return Error{windows::system_error_text(code)}; }

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(Handle handle) : handle_(std::move(handle)) {}
  ~WindowsWritableFile() override { (void)close(); }

  using WritableFile::write;
  Status write(std::span<const std::uint8_t> bytes, std::size_t& written) override {
    written = 0;
    if (!handle_) return system_error(ERROR_INVALID_HANDLE);
    if (!windows::write_all(handle_.get(), bytes.data(), bytes.size(), &written)) return system_error(::GetLastError());
    return {};
  }
  Status seek(std::uint64_t offset) override {
    if (!handle_) return system_error(ERROR_INVALID_HANDLE);
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN)) return system_error(::GetLastError());
    return {};
  }
  Status close() override {
    if (!handle_) return {};
    if (!::CloseHandle(handle_.release())) return system_error(::GetLastError());
    return {};
  }

 private:
  Handle handle_;
};


Result<std::unique_ptr<WritableFile>> open_output(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  Handle handle(::CreateFileW(path.c_str(), access, windows::kShareAll, windows::private_attributes(false), disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return system_error(::GetLastError());
  // A file an earlier release left open to others is taken back.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    if (auto kept = windows::make_private(path, false); !kept) return std::move(kept).take_error();
  }
  return std::unique_ptr<WritableFile>(std::make_unique<WindowsWritableFile>(std::move(handle)));
}

}  // namespace

Result<std::unique_ptr<WritableFile>> create_output_file(const std::filesystem::path& path) {
  return open_output(path, GENERIC_WRITE, CREATE_ALWAYS);
}

Result<std::unique_ptr<WritableFile>> open_output_file_at_end(const std::filesystem::path& path) {
  return open_output(path, FILE_APPEND_DATA, OPEN_ALWAYS);
}

}  // namespace murmex::platform

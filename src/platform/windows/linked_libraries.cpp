// The libraries a Linux build opens by their system names at their first use
// (libcurl, libarchive, libsndfile, OpenCC) have no system copy on Windows.
// They are linked into the program statically instead, and "opening" one by
// its file name gives the program's own copy: the same function tables, the
// same first-use path, without DLLs to ship and keep apart from others of
// the same name.
// First: curl brings winsock2.h, which must come before windows.h.
#include <curl/curl.h>

#include <archive.h>
#include <archive_entry.h>
#include <opencc.h>
#include <sndfile.h>

#include <map>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/windows/linked_libraries.h"

namespace murmex::platform::windows {
namespace {

namespace fs = std::filesystem;

using Symbols = std::map<std::string, void*, std::less<>>;

class LinkedLibrary final : public DynamicLibrary {
 public:
  LinkedLibrary(fs::path name, const Symbols& symbols) : path_(std::move(name)), symbols_(symbols) {}
  void* find_symbol(const std::string& name) const override {
    auto found = symbols_.find(name);
    return found == symbols_.end() ? nullptr : found->second;
  }
  const fs::path& path() const override { return path_; }

 private:
  fs::path path_;
  const Symbols& symbols_;
};

#define MURMEX_LINKED(name) \
  { #name, reinterpret_cast < void*>(&name) }

const std::map<std::string, Symbols, std::less<>>& linked() {
  static const auto* const libraries = new std::map<std::string, Symbols, std::less<>>{
      {"curl.dll",
       {MURMEX_LINKED(curl_global_init), MURMEX_LINKED(curl_easy_init), MURMEX_LINKED(curl_easy_cleanup),
        MURMEX_LINKED(curl_easy_setopt), MURMEX_LINKED(curl_easy_strerror), MURMEX_LINKED(curl_multi_init),
        MURMEX_LINKED(curl_multi_cleanup), MURMEX_LINKED(curl_multi_add_handle),
        MURMEX_LINKED(curl_multi_remove_handle), MURMEX_LINKED(curl_multi_perform), MURMEX_LINKED(curl_multi_poll),
        MURMEX_LINKED(curl_multi_info_read), MURMEX_LINKED(curl_multi_strerror), MURMEX_LINKED(curl_slist_append),
        MURMEX_LINKED(curl_slist_free_all)}},
      {"archive.dll",
       {MURMEX_LINKED(archive_read_new), MURMEX_LINKED(archive_read_free),
        MURMEX_LINKED(archive_read_support_filter_gzip), MURMEX_LINKED(archive_read_support_format_tar),
        MURMEX_LINKED(archive_read_open_FILE), MURMEX_LINKED(archive_read_open_memory),
        MURMEX_LINKED(archive_read_next_header), MURMEX_LINKED(archive_read_data), MURMEX_LINKED(archive_error_string),
        MURMEX_LINKED(archive_entry_pathname), MURMEX_LINKED(archive_entry_filetype),
        MURMEX_LINKED(archive_entry_hardlink), MURMEX_LINKED(archive_entry_symlink)}},
      {"sndfile.dll",
       {MURMEX_LINKED(sf_open_virtual), MURMEX_LINKED(sf_close), MURMEX_LINKED(sf_readf_float), MURMEX_LINKED(sf_error),
        MURMEX_LINKED(sf_strerror)}},
      {"opencc.dll",
       {MURMEX_LINKED(opencc_open), MURMEX_LINKED(opencc_close), MURMEX_LINKED(opencc_convert_utf8),
        MURMEX_LINKED(opencc_convert_utf8_free), MURMEX_LINKED(opencc_error)}},
  };
  return *libraries;
}

#undef MURMEX_LINKED

}  // namespace

std::shared_ptr<DynamicLibrary> open_linked_library(std::string_view file_name) {
  auto found = linked().find(file_name);
  if (found == linked().end()) return nullptr;
  return std::make_shared<LinkedLibrary>(fs::path(found->first), found->second);
}

}  // namespace murmex::platform::windows

#include "platform/curl_library.h"

namespace murmex {
namespace platform {

std::string curl_library_file_name() { return system_library_file_name("curl", "4"); }

Result<http::CurlLibrary> resolve_curl_library(const DynamicLibrary& library) {
  http::CurlLibrary curl;
  const Status resolved[] = {
      find_function(library, "curl_global_init", curl.global_init),
      find_function(library, "curl_easy_init", curl.easy_init),
      find_function(library, "curl_easy_cleanup", curl.easy_cleanup),
      find_function(library, "curl_easy_setopt", curl.easy_setopt),
      find_function(library, "curl_easy_strerror", curl.easy_strerror),
      find_function(library, "curl_multi_init", curl.multi_init),
      find_function(library, "curl_multi_cleanup", curl.multi_cleanup),
      find_function(library, "curl_multi_add_handle", curl.multi_add_handle),
      find_function(library, "curl_multi_remove_handle", curl.multi_remove_handle),
      find_function(library, "curl_multi_perform", curl.multi_perform),
      find_function(library, "curl_multi_poll", curl.multi_poll),
      find_function(library, "curl_multi_info_read", curl.multi_info_read),
      find_function(library, "curl_multi_strerror", curl.multi_strerror),
      find_function(library, "curl_slist_append", curl.slist_append),
      find_function(library, "curl_slist_free_all", curl.slist_free_all),
  };
  return complete_table(curl, resolved);
}

Result<http::CurlLibrary> load_curl_library(const std::string& file_name) {
  auto curl = load_system_library(file_name, &resolve_curl_library);
  if (!curl) return make_error("libcurl is not available: {}", curl.error());
  if (CURLcode code = curl->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return make_error("libcurl is not available: its initialisation failed ({})", curl->easy_strerror(code));
  }
  return curl;
}

}  // namespace platform

namespace http {

Result<const CurlLibrary*> curl_library() {
  static const auto* const loaded =
      new Result<CurlLibrary>(platform::load_curl_library(platform::curl_library_file_name()));
  return platform::table_once(loaded);
}

}  // namespace http
}  // namespace murmex

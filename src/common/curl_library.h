// libcurl as the HTTP client reaches it: a table of the entry points it calls,
// filled when the first request is made. The program does not link libcurl:
// mapping it and the thirty-odd libraries it brings (TLS, Kerberos, LDAP, SSH)
// cost every start, a model listing or a second launch's hand-over included,
// more than their own work, and only the requests need it.
#pragma once

#include <curl/curl.h>

#include "common/result.h"

namespace murmex::http {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The system's libcurl, loaded (and globally initialised) once, on the first
// call; it stays loaded until the process ends. An error says why it could
// not be loaded, and every request then fails with it. Loading a library is
// the operating system's business: the platform layer defines this
// (platform/curl_library.cpp).
Result<const CurlLibrary*> curl_library();

}  // namespace murmex::http

// Importing a phrase pack from a link: the pack URL's download from the phrase
// site (bounded in size, time and redirects) and the whole link import, which
// parks the pack for review or keeps the error for the pages, then tells them.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/http_client.h"
#include "common/result.h"
#include "common/url.h"
#include "phrases/pack_format.h"
#include "platform/page_event.h"

namespace murmex::phrases {

// A pack from a link waits for the user's review in the main window.
using PhraseImportPendingEvent = platform::NullEvent<platform::PageEvents::kPhraseImportPending>;

inline constexpr std::size_t MAX_PACK_REDIRECTS = 2;
inline constexpr Clock::Duration PACK_FETCH_TIMEOUT = std::chrono::seconds(10);

// Whether a redirect to `target` may be followed after `visited` addresses
// (the first request's included): never beyond MAX_PACK_REDIRECTS, and only
// to an address that passes every pack-URL rule.
Status pack_redirect_policy(std::string_view target, std::size_t visited, std::string_view allowed_host);

// Downloads the document at a validated pack URL. `clock` measures the time
// limit; `network` is the application handle's.
ImportResult<std::string> fetch_pack(const url::Url& pack_url, std::string_view allowed_host,
                                     std::shared_ptr<Clock> clock, http::NetworkOverrides network);

// The phrase site's host, as compiled in with the brand.
std::string brand_phrase_site_host();

// The import of one link, to its end: the pack is parked in the managed
// PhraseImportState (origin "link"), or the error is kept there; then the
// main window is shown and "phrase-import-pending" goes to every window.
void import_pack_link(const AppHandle& app, std::string_view link);

// The same as a task of its own on the runtime's blocking pool; returns at once.
void handle_pack_link(const AppHandle& app, std::string link);

}  // namespace murmex::phrases

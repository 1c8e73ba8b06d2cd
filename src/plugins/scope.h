// The scopes that confine the file and opener plugins: which files a page may
// read (the resource folder and the application data folder) and which
// addresses it may open (mail, telephone, web).
#pragma once

#include <filesystem>
#include <string_view>

#include "app_context/app_handle.h"
#include "bridge/access.h"

namespace murmex::plugins {

// A folder the pages name by a base-directory name: "Resource", "AppData"
// (also "AppConfig" and "AppLocalData", the same folder here), "AppLog", "Home".
Result<std::filesystem::path> base_directory(const AppHandle& app, std::string_view name);

// The file a page asks for, resolved (links followed) and checked against the
// "path" values of `scope`: "$RESOURCE" or "$APPDATA" alone allow that folder,
// followed by "/**" or "/**/*" anything below it. A relative path, a ".."
// anywhere in it, and a link that leads out of the allowed folders are refused.
Result<std::filesystem::path> path_in_scope(const AppHandle& app, const bridge::ScopeRecord& scope,
                                            const std::filesystem::path& requested);

// Whether `url` matches an allowed "url" pattern and no denied one. A text
// with white space or control characters is never an address.
bool url_in_scope(const bridge::ScopeRecord& scope, std::string_view url);

}  // namespace murmex::plugins

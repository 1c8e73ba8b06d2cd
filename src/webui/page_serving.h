// What the web views are given: the embedded pages by the shell's rules for
// paths, and the files pages may load by address (recordings only).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_content.h"
#include "webui/shell_content.h"

namespace murmex::webui {

inline constexpr const char* kWebuiLogTarget = "murmex_app_lib::webui";

// `text` with every "%XX" escape decoded once; none when an escape is not two
// hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text);

// Whether a web view gets bodies as stored (Brotli, to be sent with
// "Content-Encoding: br") or decompressed.
enum class AssetBodies { Brotli, Decoded };

// The pages by request path: the path is taken without a trailing "/",
// percent-decoded and made absolute, "/" meaning "/index.html"; a path not in
// the table is tried with ".html", then with "/index.html" appended, and at
// last the main page is given, so any other address inside the origin shows
// the main page. HTML pages carry the configured policy with their hashes.
platform::WebAssetSource web_asset_source(const ShellContent& context, AssetBodies bodies);

// The file an address of the file protocol stands for. The address is what
// follows "<scheme>://localhost/" (still percent-encoded): a recording's
// absolute path, as the pages get it from the history commands, or its bare
// file name. Only a regular file directly inside the scope folder of
// `app_data_dir` is given, as its real path; anything else is refused: other
// folders, "." or ".." anywhere, separators in a name, links that lead out of
// the folder, bad escapes and NUL bytes.
platform::WebFileResolver recordings_file_resolver(const ShellContent& context, std::filesystem::path app_data_dir);

}  // namespace murmex::webui

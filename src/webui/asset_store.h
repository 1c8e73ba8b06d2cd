// The embedded web pages, scripts, styles and fonts: a table of
// Brotli-compressed files written by the build from the built pages, looked up
// by exact path and decompressed on request, with the hashes of the pages'
// scripts and inline code for their content security policy.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webui/csp.h"

namespace murmex::webui {

struct AssetEntry {
  std::string_view path;       // "/index.html", "/assets/main.js": absolute, "/" as separator
  std::string_view data;       // the file as one Brotli stream
  std::size_t size = 0;        // bytes after decompression
  std::string_view mime_type;  // from the file's extension
};

// The hashes of one page's own inline scripts and styles.
struct PageHashes {
  std::string_view page;  // the page's path in the table
  std::span<const CspHash> hashes;
};

// Constant data: the entries sorted by path, the hashes of every script file
// in path order, and the pages that have inline code, sorted by path.
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const CspHash> global_hashes;
  std::span<const PageHashes> page_hashes;
};

// The table the build wrote from the pages folder.
const AssetTable& embedded_asset_table();

// A small value over a table; it copies nothing and may be used from any
// thread at once.
class AssetStore {
 public:
  explicit AssetStore(const AssetTable& table) : table_(&table) {}

  // The entry whose path equals `path` byte for byte; none otherwise.
  const AssetEntry* find(std::string_view path) const;
  // The decompressed file at `path`; none when the path is not in the table
  // or its data does not decode to the recorded size.
  std::optional<std::string> get(std::string_view path) const;
  // Every entry, still compressed, in table order.
  std::span<const AssetEntry> entries() const { return table_->entries; }
  // The hashes a page's policy needs: every script file's, then the page's own.
  std::vector<CspHash> csp_hashes(std::string_view page) const;

 private:
  const AssetTable* table_;
};

// `data` decoded as one Brotli stream of exactly `size` bytes; none otherwise.
std::optional<std::string> brotli_decode(std::string_view data, std::size_t size);

}  // namespace murmex::webui

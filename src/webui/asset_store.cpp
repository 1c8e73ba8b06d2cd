#include "webui/asset_store.h"

#include <brotli/decode.h>

#include <algorithm>

namespace murmex::webui {

const AssetEntry* AssetStore::find(std::string_view path) const {
  const auto entries = table_->entries;
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
  if (it == entries.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> AssetStore::get(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (!entry) return std::nullopt;
  return brotli_decode(entry->data, entry->size);
}

std::vector<CspHash> AssetStore::csp_hashes(std::string_view page) const {
  std::vector<CspHash> hashes(table_->global_hashes.begin(), table_->global_hashes.end());
  const auto pages = table_->page_hashes;
  auto it = std::lower_bound(pages.begin(), pages.end(), page,
                             [](const PageHashes& entry, std::string_view key) { return entry.page < key; });
  if (it != pages.end() && it->page == page) hashes.insert(hashes.end(), it->hashes.begin(), it->hashes.end());
  return hashes;
}

std::optional<std::string> brotli_decode(std::string_view data, std::size_t size) {
  // One byte more than the recorded size, so a stream that would decode to
  // more than the table says fails instead of being cut short.
  std::string out(size + 1, '\0');
  std::size_t decoded = out.size();
  const auto status = BrotliDecoderDecompress(data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace murmex::webui

// Serving the main page (lookup, decompression, its policy) against decoding
// the same Brotli stream alone: what the serving adds to each window's load.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>

#include "webui/shell_content.h"
#include "webui/page_serving.h"

namespace {

using namespace murmex::webui;

void BM_ServeMainPage(benchmark::State& state) {
  const ShellContent context = build_shell_content(embedded_asset_store());
  const auto source = web_asset_source(context, AssetBodies::Decoded);
  for (auto _ : state) {
    auto asset = source("/");
    benchmark::DoNotOptimize(asset);
  }
}
BENCHMARK(BM_ServeMainPage);

void BM_RawBrotliDecodeOfMainPage(benchmark::State& state) {
  const AssetEntry* entry = embedded_asset_store().find("/index.html");
  std::string out(entry->size, '\0');
  for (auto _ : state) {
    std::size_t size = out.size();
    BrotliDecoderDecompress(entry->data.size(), reinterpret_cast<const std::uint8_t*>(entry->data.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data()));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RawBrotliDecodeOfMainPage);

}  // namespace

BENCHMARK_MAIN();

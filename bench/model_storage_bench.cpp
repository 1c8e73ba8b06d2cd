// The hot paths of model storage: the SHA-256 check of a downloaded file (the
// same file that bench/compare_sha256.sh hashes with `openssl dgst`), a whole
// direct download from the loopback server to disk with its verification, and
// the GGUF reader on a header that fills the largest read window. The download
// runs beside a bare libcurl transfer of the same file from the same server to
// disk, so the cost of our layer shows as a ratio.
//
// MURMEX_BENCH_FILE names the file to hash (default: a 1 GiB file made once in
// the temporary folder); MURMEX_BENCH_DOWNLOAD_MIB sets the download's size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "common/sha256.h"
#include "common/testing/http_test_server.h"
#include "common/testing/network_overrides.h"
#include "models/gguf_reader.h"
#include "models/model_manager.h"
#include "models/testing/model_test_app.h"
#include "platform/testing/gguf_writer.h"
#include "models/testing/registry_entry.h"

namespace {

namespace fs = std::filesystem;
using namespace murmex;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Pseudo-random bytes, so no layer can shortcut them.
std::string random_bytes(std::uint64_t size) {
  std::string out(size, '\0');
  std::mt19937_64 rng(42);
  for (std::uint64_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

fs::path hash_file() {
  if (const char* given = std::getenv("MURMEX_BENCH_FILE")) return given;
  const fs::path path = fs::temp_directory_path() / "murmex-bench-1gib.bin";
  std::error_code ec;
  if (fs::file_size(path, ec) != 1024 * kMiB) {
    const std::string block = random_bytes(64 * kMiB);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 16; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return path;
}

void BM_Sha256File(benchmark::State& state) {
  const fs::path path = hash_file();
  const auto size = fs::file_size(path);
  const auto block = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto digest = sha256_file_hex(path, block);
    if (!digest) state.SkipWithError(digest.error().c_str());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
// 64 KiB is the block size the download check reads in.
BENCHMARK(BM_Sha256File)->Arg(64 * 1024)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

std::uint64_t download_size() {
  const char* mib = std::getenv("MURMEX_BENCH_DOWNLOAD_MIB");
  return (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 1024) * kMiB;
}

void BM_DirectDownload(benchmark::State& state) {
  const std::uint64_t size = download_size();
  auto content = std::make_shared<const std::string>(random_bytes(size));
  const std::string digest = sha256_hex(*content);
  test_support::TestHttpServer server;
  server.route("/model.bin", test_support::serve_content(content, {.write_size = 4 * kMiB}));
  models::test_support::ModelTestApp t("murmex-bench");
  test_support::NetworkOverrides network = t.network_overrides();
  std::vector<models::OfferedModel> none;
  auto manager = *models::ModelManager::create(*t.app, {.offered = &none});
  models::ModelInfo model;
  model.id = "bench";
  model.filename = "model.bin";
  // Argument 0 leaves the digest out, to show the transfer alone.
  model.source = models::UrlSource{server.url("/model.bin"), state.range(0) != 0 ? std::optional(digest) : std::nullopt};
  models::test_support::insert_model(*manager, model);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(t.models_dir() / "model.bin");
    state.ResumeTiming();
    auto done = manager->download_model("bench");
    if (!done) state.SkipWithError(done.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DirectDownload)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

struct BareSink {
  std::FILE* file = nullptr;
  Sha256* hasher = nullptr;
};

std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* sink_pointer) {
  auto& sink = *static_cast<BareSink*>(sink_pointer);
  if (sink.hasher != nullptr) sink.hasher->update(std::string_view(data, size * count));
  return std::fwrite(data, size, count, sink.file) * size;
}

// The peer: one easy handle with the same receive buffer as ours, the body
// written to a file as it arrives and, with argument 1, hashed on the same
// thread; no events, no resume, no checks.
void BM_DirectDownloadBareCurl(benchmark::State& state) {
  const std::uint64_t size = download_size();
  auto content = std::make_shared<const std::string>(random_bytes(size));
  const std::string digest = sha256_hex(*content);
  test_support::TestHttpServer server;
  server.route("/model.bin", test_support::serve_content(content, {.write_size = 4 * kMiB}));
  const fs::path target = fs::temp_directory_path() / "murmex-bench-curl.bin";
  const std::string url = server.url("/model.bin");
  for (auto _ : state) {
    Sha256 hasher;
    BareSink sink{std::fopen(target.c_str(), "wb"), state.range(0) != 0 ? &hasher : nullptr};
    std::setvbuf(sink.file, nullptr, _IONBF, 0);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1L << 20);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    std::fclose(sink.file);
    if (code != CURLE_OK) state.SkipWithError(curl_easy_strerror(code));
    if (sink.hasher != nullptr && hasher.finish_hex() != digest) state.SkipWithError("digest differs");
  }
  fs::remove(target);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DirectDownloadBareCurl)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A header whose keys lie just inside the 16 MiB window: a long vocabulary,
// then the seven keys.
const std::string& gguf_header() {
  static const std::string bytes = [] {
    test_support::GgufWriter builder;
    std::vector<std::string> vocab;
    std::uint64_t total = 0;
    for (int i = 0; total < 16 * kMiB - 64 * 1024; ++i) {
      vocab.push_back("token-" + std::to_string(i) + std::string(i % 23, 'x'));
      total += 8 + vocab.back().size();
    }
    builder.set_strings("tokenizer.ggml.tokens", vocab)
        .set_string("general.architecture", "whisper")
        .set_string("general.name", "Bench")
        .set_string("stt.variant", "large")
        .set_strings("general.languages", {"en", "de"})
        .set_bool("stt.capability.streaming", true)
        .set_bool("stt.capability.translate", true)
        .set_bool("stt.capability.lang_detect", true);
    return builder.bytes();
  }();
  return bytes;
}

void BM_GgufWindow16MiB(benchmark::State& state) {
  const std::string& bytes = gguf_header();
  if (bytes.size() > models::kGgufLargestWindow) state.SkipWithError("header larger than the window");
  for (auto _ : state) {
    auto parsed = models::parse_gguf_window(bytes);
    if (parsed.outcome != models::GgufWindowParse::Outcome::Complete) state.SkipWithError("not complete");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_GgufWindow16MiB)->Unit(benchmark::kMillisecond);

// The whole reader on a file: the window grows from 64 KiB up to 16 MiB.
void BM_GgufFileGrowingWindow(benchmark::State& state) {
  const fs::path path = fs::temp_directory_path() / "murmex-bench-header.gguf";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << gguf_header();
  for (auto _ : state) {
    auto meta = models::read_gguf_metadata(path);
    if (!meta.architecture_supported) state.SkipWithError("not read");
    benchmark::DoNotOptimize(meta);
  }
  fs::remove(path);
}
BENCHMARK(BM_GgufFileGrowingWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

#include "models/verify_extract.h"

#include <system_error>
#include <vector>

#include "common/utf8_path.h"
#include "models/archive_extract.h"
#include "common/log.h"
#include "common/sha256.h"
#include "models/download_limits.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "platform/events.h"
#include "platform/files.h"

namespace murmex::models {
namespace {

namespace fs = std::filesystem;

void remove_tree_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

Status verify_model_sha256(const fs::path& partial, std::string_view model_id,
                           const std::optional<std::string>& expected, std::optional<Result<std::string>> computed) {
  if (!expected) return {};
  auto digest = computed ? std::move(*computed) : sha256_file_hex(partial, 65536);
  if (!digest) {
    remove_tree_quietly(partial);
    return make_error("Failed to verify download for model {}: {}. Please retry.", model_id, digest.error());
  }
  if (*digest == *expected) {
    LOG_INFO(kModelLogTarget, "SHA256 verified for model {}", model_id);
    return {};
  }
  LOG_WARN(kModelLogTarget, "SHA256 mismatch for model {}: expected {}, got {}", model_id, *expected, *digest);
  remove_tree_quietly(partial);
  return make_error("Download verification failed for model {}: file is corrupt. Please retry.", model_id);
}

Status extract_model_archive(ModelManager& manager, const std::string& model_id, const std::string& filename,
                             const fs::path& partial, std::uint64_t max_bytes) {
  const auto& extracting = manager.extracting_models();
  auto set_extracting = [&](bool on) {
    std::lock_guard lock(extracting->mutex);
    if (on) {
      extracting->ids.insert(model_id);
    } else {
      extracting->ids.erase(model_id);
    }
  };
  platform::EventSink* events = manager.app().platform().events.get();
  set_extracting(true);
  if (events != nullptr) (void)platform::emit(*events, ExtractionStartedEvent{model_id});
  LOG_INFO(kModelLogTarget, "Extracting archive for directory-based model: {}", model_id);

  const fs::path working = manager.models_dir() / (filename + ".extracting");
  const fs::path target = manager.models_dir() / filename;
  // Every failure leaves no extraction folder behind and says so to the pages.
  auto fail = [&](Error error, bool delete_partial) -> Status {
    remove_tree_quietly(working);
    if (delete_partial) remove_tree_quietly(partial);
    set_extracting(false);
    if (events != nullptr) (void)platform::emit(*events, ExtractionFailedEvent{model_id, error.message});
    return error;
  };

  std::error_code ec;
  remove_tree_quietly(working);
  if (auto created = platform::create_private_folders(working); !created)
    return fail(std::move(created).take_error(), false);
  auto unpacked =
      archive::extract_tar_gz(partial, working, nullptr, {.max_bytes = max_bytes, .max_entries = kMaxArchiveEntries});
  if (!unpacked) return fail(make_error("Failed to extract archive: {}", unpacked.error()), true);
  for (const auto& skipped : unpacked->skipped) {
    LOG_WARN(kModelLogTarget, "Skipped archive member of model {}: {}", model_id, skipped);
  }

  std::vector<fs::path> folders;
  fs::directory_iterator it(working, ec);
  if (ec) return fail(make_error("cannot list {}: {}", utf8_path(working), ec.message()), false);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(make_error("cannot list {}: {}", utf8_path(working), ec.message()), false);
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) folders.push_back(it->path());
  }
  // Whatever is at the model's place (an older folder, or a stray file) is replaced.
  fs::remove_all(target, ec);
  if (ec) return fail(make_error("cannot remove {}: {}", utf8_path(target), ec.message()), false);
  if (folders.size() == 1) {
    fs::rename(folders.front(), target, ec);
    if (ec) return fail(make_error("cannot move {}: {}", utf8_path(folders.front()), ec.message()), false);
    remove_tree_quietly(working);
  } else {
    fs::rename(working, target, ec);
    if (ec) return fail(make_error("cannot move {}: {}", utf8_path(working), ec.message()), false);
  }

  LOG_INFO(kModelLogTarget, "Successfully extracted archive for model: {}", model_id);
  set_extracting(false);
  if (events != nullptr) (void)platform::emit(*events, ExtractionCompletedEvent{model_id});
  remove_tree_quietly(partial);
  return {};
}

}  // namespace murmex::models

// Reading the small text files that come with a downloaded model (vocabularies,
// token lists, configuration): whole-file reads with a size limit, so a
// malformed or hostile file cannot make a reader allocate without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/json_read.h"

#include "engines/engine_error.h"

namespace murmex::engines {

// Real vocabularies and tokenizer files are a few MiB at most.
inline constexpr std::size_t kMaxModelTextBytes = 64u << 20;

// Whether the file system finds an entry at `path` (a file, a folder, or a link
// to something that exists). Errors count as "nothing there".
bool path_exists(const std::filesystem::path& path);

// `ModelNotFound` naming the first of `paths` at which nothing exists.
EngineStatus require_files(std::initializer_list<std::filesystem::path> paths);

// A model's graph or weights are a few GiB at most.
inline constexpr std::uint64_t kMaxModelFileBytes = std::uint64_t{64} << 30;

// Checks a model file that a library will open by its path: it must be a
// regular file (a link is followed) of at most `max_bytes`, and the check
// never blocks, where a pipe at the path would stop the library's own open
// for good. Nothing there is `ModelNotFound`; a folder, pipe, device or failed
// open is `Io` with the operating system's text; a larger file is `Config`.
EngineStatus check_model_file(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxModelFileBytes);

// The whole file as bytes, read as an outside file (regular files only, never
// blocking on what sits at the path). An open or read failure is `Io` with the
// operating system's text; a file larger than `max_bytes` is `Config`.
EngineResult<std::string> read_model_file(const std::filesystem::path& path,
                                          std::size_t max_bytes = kMaxModelTextBytes);

// The same, and the bytes must be UTF-8 (otherwise `Io`, as for any read that
// cannot produce text).
EngineResult<std::string> read_model_text(const std::filesystem::path& path,
                                          std::size_t max_bytes = kMaxModelTextBytes);

// Reads the JSON text of a model file with `read`, which takes the one
// top-level value from the source, keeping the few values it needs and passing
// over the rest; only white space may follow. What it passes over may nest as
// deep as the text allows, since passing over keeps no stack. A UTF-8 byte-order
// mark ahead of the value is allowed. Broken text is `Config` "parse error at
// line {}, column {}: syntax error - {what}".
EngineStatus read_model_json(std::string_view text, const std::function<Status(json::Source&)>& read);

}  // namespace murmex::engines

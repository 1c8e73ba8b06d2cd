// "plugin:fs|...": reading and watching files inside the file scope (the
// resource folder and the application data folder). Nothing here writes.
#include <cstdio>
#include <limits>
#include <system_error>

#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/file_watcher.h"
#include "platform/files.h"
#include "plugins/access_table.h"
#include "plugins/file_change_feed.h"
#include "plugins/plugin_groups.h"
#include "plugins/plugin_support.h"
#include "plugins/resource_table.h"
#include "plugins/scope.h"

namespace murmex::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A page reads settings, notes and small resources; anything larger is refused
// rather than copied whole into a reply.
constexpr std::uint64_t kMaxFileRead = 64ull << 20;
constexpr std::uint64_t kMaxChunk = 16ull << 20;
constexpr std::size_t kMaxDirEntries = 10000;
constexpr std::size_t kMaxLine = 1 << 20;
// A watch's quiet time before it reports: up to an hour.
constexpr std::uint64_t kMaxWatchDelayMs = 3'600'000;

struct OpenFile final : PluginResource {
  std::mutex mutex;
  platform::InputFile file;
};

// The file a page names by `text`: the path itself, or the path inside
// `options.baseDir`.
Result<fs::path> requested_path(const PluginCall& call, const std::string& text) {
  fs::path path = fs::path(text);
  const auto& base = member(member(call.args, "options"), "baseDir");
  if (base.is_string()) {
    if (path.is_absolute() || path.has_root_name()) return make_error("forbidden path: {}", text);
    auto folder = base_directory(call.app, base.get<std::string>());
    if (!folder) return std::move(folder).take_error();
    return *folder / path;
  }
  if (!base.is_null())
    return make_error("invalid args `options` for command `{}`: expected a base directory name", call.key);
  return path;
}

Result<fs::path> requested_path(const PluginCall& call) {
  auto text = string_arg(call, "path");
  if (!text) return std::move(text).take_error();
  return requested_path(call, *text);
}

// A requested file, resolved and checked against the scope that applies to this call.
Result<fs::path> in_scope(const PluginCall& call, Result<fs::path> path) {
  if (!path) return path;
  return path_in_scope(call.app, bridge::scopes_for(command_access_table(), "fs", call.entries), *path);
}

Result<fs::path> scoped_path(const PluginCall& call) { return in_scope(call, requested_path(call)); }

json bytes_json(std::string_view bytes) {
  json out = json::array();
  out.get_ref<json::array_t&>().reserve(bytes.size());
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

Error file_error(const platform::FileError& error) { return Error{error.message}; }

std::optional<std::int64_t> modified_ms(const fs::path& path) {
  std::error_code error;
  auto time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

json file_info(const fs::path& resolved, bool symlink) {
  std::error_code error;
  auto status = fs::status(resolved, error);
  bool is_file = fs::is_regular_file(status);
  auto size = is_file ? fs::file_size(resolved, error) : 0;
  auto mtime = modified_ms(resolved);
  return {{"isFile", is_file},
          {"isDirectory", fs::is_directory(status)},
          {"isSymlink", symlink},
          {"size", error ? 0 : size},
          {"mtime", mtime ? json(*mtime) : json(nullptr)},
          {"readonly", (status.permissions() & fs::perms::owner_write) == fs::perms::none}};
}

PluginReply stat(const PluginCall& call, bool follow) {
  auto path = scoped_path(call);
  if (!path) return std::move(path).take_error();
  std::error_code error;
  if (!fs::exists(*path, error)) return make_error("failed to get metadata of {}: no such file or directory",
                                                   unicode::decode_utf8_lossy(path->string()));
  bool symlink = false;
  if (!follow) {
    // The link itself was named by the page; its target has passed the scope.
    auto requested = requested_path(call);
    symlink = requested && fs::is_symlink(fs::symlink_status(*requested, error));
  }
  return file_info(*path, symlink);
}

PluginReply read_whole(const PluginCall& call, bool text) {
  auto path = scoped_path(call);
  if (!path) return std::move(path).take_error();
  auto bytes = platform::read_outside_file(*path, kMaxFileRead);
  if (!bytes) return file_error(bytes.error());
  if (text) return json(unicode::decode_utf8_lossy(*bytes));
  return bytes_json(*bytes);
}

PluginReply read_dir(const PluginCall& call) {
  auto path = scoped_path(call);
  if (!path) return std::move(path).take_error();
  std::error_code error;
  json entries = json::array();
  for (fs::directory_iterator it(*path, error), end; !error && it != end; it.increment(error)) {
    if (entries.size() >= kMaxDirEntries) break;
    std::error_code entry_error;
    entries.push_back({{"name", unicode::decode_utf8_lossy(utf8_path(it->path().filename()))},
                       {"isDirectory", it->is_directory(entry_error)},
                       {"isFile", it->is_regular_file(entry_error)},
                       {"isSymlink", it->is_symlink(entry_error)}});
  }
  if (error) return make_error("failed to read directory {}: {}", unicode::decode_utf8_lossy(path->string()), error.message());
  return entries;
}

struct LineReader final : PluginResource {
  std::mutex mutex;
  platform::InputFile file;
  bool done = false;
};

// Opens the scoped file as a resource of kind T (with a `file` member) and
// answers its number.
template <typename T>
PluginReply open_as(const PluginCall& call, ResourceTable& resources) {
  auto path = scoped_path(call);
  if (!path) return std::move(path).take_error();
  auto file = platform::open_outside_file(*path, UINT64_MAX);
  if (!file) return file_error(file.error());
  auto resource = std::make_shared<T>();
  resource->file = std::move(file).value();
  auto id = resources.add(resource);
  if (!id) return std::move(id).take_error();
  return json(*id);
}

// A page's file watch: ends with the resource (unwatch, or a close of it).
struct FileWatchResource final : PluginResource {
  FileWatchResource(std::shared_ptr<FileChangeFeed> feed, std::unique_ptr<platform::FileWatch> watch)
      : feed(std::move(feed)), watch(std::move(watch)) {}
  ~FileWatchResource() override { feed->end(); }

  std::shared_ptr<FileChangeFeed> feed;
  std::unique_ptr<platform::FileWatch> watch;
};

// {"paths": [...], "options": {"recursive", "delayMs", "baseDir"}, "onEvent": channel}:
// every path must lie inside the file scope, as for reading.
PluginReply watch(const PluginCall& call, ResourceTable& resources) {
  const auto& listed = member(call.args, "paths");
  if (listed.is_null()) return make_error("command {} missing required key paths", call.key);
  if (!listed.is_array() || listed.empty())
    return make_error("invalid args `paths` for command `{}`: expected a list of paths", call.key);
  std::vector<fs::path> paths;
  for (const auto& item : listed) {
    if (!item.is_string()) return make_error("invalid args `paths` for command `{}`: expected a list of paths", call.key);
    auto path = in_scope(call, requested_path(call, item.get<std::string>()));
    if (!path) return std::move(path).take_error();
    paths.push_back(std::move(*path));
  }
  const auto& options = member(call.args, "options");
  const auto& recursive = member(options, "recursive");
  const auto& delay = member(options, "delayMs");
  if (!recursive.is_null() && !recursive.is_boolean())
    return make_error("invalid args `options` for command `{}`: expected `recursive` to be true or false", call.key);
  if (!delay.is_null() && (!delay.is_number_unsigned() || delay.get<std::uint64_t>() > kMaxWatchDelayMs))
    return make_error("invalid args `options` for command `{}`: expected `delayMs` to be at most {}", call.key,
                      kMaxWatchDelayMs);
  auto channel = channel_arg(call, "onEvent");
  if (!channel) return std::move(channel).take_error();

  const auto& platform = call.app.platform();
  std::optional<Clock::Duration> quiet;
  if (!delay.is_null()) quiet = std::chrono::milliseconds(delay.get<std::uint64_t>());
  auto feed = FileChangeFeed::create({platform.page_relay, call.window.window, *channel}, call.app.clock_ptr(), quiet);
  auto watching = platform.file_watcher->watch(paths, recursive == true,
                                               [feed](const platform::FileChange& change) { feed->add(change); });
  if (!watching) return std::move(watching).take_error();
  auto id = resources.add(std::make_shared<FileWatchResource>(feed, std::move(*watching)));
  if (!id) return std::move(id).take_error();
  return json(*id);
}

}  // namespace

void add_fs_commands(bridge::PluginCommandTable& table, std::shared_ptr<ResourceTable> resources) {
  auto add = [&table](std::string_view command, PluginHandler handler) {
    add_command(table, "fs", command, std::move(handler), RunOn::Blocking);
  };
  add("read_file", [](const PluginCall& call) { return read_whole(call, false); });
  add("read_text_file", [](const PluginCall& call) { return read_whole(call, true); });
  add("exists", [](const PluginCall& call) -> PluginReply {
    auto path = scoped_path(call);
    if (!path) return std::move(path).take_error();
    std::error_code error;
    return json(fs::exists(*path, error));
  });
  add("stat", [](const PluginCall& call) { return stat(call, true); });
  add("lstat", [](const PluginCall& call) { return stat(call, false); });
  add("read_dir", read_dir);

  add("open", [resources](const PluginCall& call) -> PluginReply {
    const auto& options = member(call.args, "options");
    for (auto flag : {"write", "append", "truncate", "create", "createNew"})
      if (member(options, flag) == true) return make_error("{}: the pages may only read files", call.key);
    return open_as<OpenFile>(call, *resources);
  });
  add("read", [resources](const PluginCall& call) -> PluginReply {
    auto id = u64_arg(call, "rid");
    if (!id) return std::move(id).take_error();
    auto length = u64_arg(call, "len");
    if (!length) return std::move(length).take_error();
    if (*length > kMaxChunk) return make_error("{}: at most {} bytes per read", call.key, kMaxChunk);
    auto open = resources->get<OpenFile>(*id);
    if (!open) return std::move(open).take_error();
    std::lock_guard lock((*open)->mutex);
    std::string buffer(*length, '\0');
    auto got = std::fread(buffer.data(), 1, buffer.size(), (*open)->file.stream.get());
    buffer.resize(got);
    return bytes_json(buffer);
  });
  add("seek", [resources](const PluginCall& call) -> PluginReply {
    auto id = u64_arg(call, "rid");
    if (!id) return std::move(id).take_error();
    auto offset = i64_arg(call, "offset");
    if (!offset) return std::move(offset).take_error();
    auto whence = u64_arg(call, "whence");
    if (!whence) return std::move(whence).take_error();
    if (*whence > 2) return make_error("invalid args `whence` for command `{}`: expected 0, 1 or 2", call.key);
    if (*offset < std::numeric_limits<long>::min() || *offset > std::numeric_limits<long>::max())
      return make_error("{}: cannot seek there", call.key);
    auto open = resources->get<OpenFile>(*id);
    if (!open) return std::move(open).take_error();
    std::lock_guard lock((*open)->mutex);
    auto* stream = (*open)->file.stream.get();
    const int origin = *whence == 0 ? SEEK_SET : *whence == 1 ? SEEK_CUR : SEEK_END;
    if (std::fseek(stream, static_cast<long>(*offset), origin) != 0) return make_error("{}: cannot seek there", call.key);
    return json(std::ftell(stream));
  });
  add("fstat", [resources](const PluginCall& call) -> PluginReply {
    auto id = u64_arg(call, "rid");
    if (!id) return std::move(id).take_error();
    auto open = resources->get<OpenFile>(*id);
    if (!open) return std::move(open).take_error();
    return json{{"isFile", true}, {"isDirectory", false}, {"isSymlink", false}, {"size", (*open)->file.size}};
  });
  add("read_text_file_lines",
      [resources](const PluginCall& call) -> PluginReply { return open_as<LineReader>(call, *resources); });
  // [line, done]: the next line without its line end, or null once the file is done.
  add("read_text_file_lines_next", [resources](const PluginCall& call) -> PluginReply {
    auto id = u64_arg(call, "rid");
    if (!id) return std::move(id).take_error();
    auto reader = resources->get<LineReader>(*id);
    if (!reader) return std::move(reader).take_error();
    std::lock_guard lock((*reader)->mutex);
    if ((*reader)->done) return json::array({nullptr, true});
    std::string line;
    int c = 0;
    auto* stream = (*reader)->file.stream.get();
    while ((c = std::fgetc(stream)) != EOF && c != '\n') {
      if (line.size() >= kMaxLine) return make_error("{}: a line is longer than {} bytes", call.key, kMaxLine);
      line.push_back(static_cast<char>(c));
    }
    if (c == EOF && line.empty()) {
      (*reader)->done = true;
      return json::array({nullptr, true});
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return json::array({unicode::decode_utf8_lossy(line), false});
  });
  // Each change goes to the channel the page passed, in its window only.
  add("watch", [resources](const PluginCall& call) -> PluginReply { return watch(call, *resources); });
  add("unwatch", [resources](const PluginCall& call) -> PluginReply {
    auto id = u64_arg(call, "rid");
    if (!id) return std::move(id).take_error();
    if (auto found = resources->get<FileWatchResource>(*id); !found) return std::move(found).take_error();
    resources->close(*id);
    return json(nullptr);
  });
}

}  // namespace murmex::plugins

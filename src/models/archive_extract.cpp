#include "models/archive_extract.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "common/utf8_path.h"
#include "models/archive_library.h"
#include "platform/files.h"

namespace murmex::archive {
namespace fs = std::filesystem;

namespace {

struct ReaderDeleter {
  const ArchiveLibrary* la = nullptr;
  void operator()(struct archive* a) const { la->read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

std::string archive_error(const ArchiveLibrary& la, struct archive* a) {
  const char* text = la.error_string(a);
  return text != nullptr ? std::string(text) : std::string("unknown archive error");
}

bool is_symlink_or_missing(const fs::path& path, bool& missing) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  missing = ec || status.type() == fs::file_type::not_found;
  return !missing && status.type() == fs::file_type::symlink;
}

class Extractor {
 public:
  Extractor(const ArchiveLibrary& la, struct archive* reader, fs::path destination, const CancelToken* cancel,
            ExtractLimits limits)
      : la_(la), reader_(reader), destination_(std::move(destination)), cancel_(cancel), limits_(limits) {}

  Result<ExtractReport> run() {
    std::vector<char> buffer(1 << 20);
    buffer_ = &buffer;
    while (true) {
      if (cancel_ != nullptr && cancel_->is_cancelled()) return make_error("extraction cancelled");
      struct archive_entry* entry = nullptr;
      int r = la_.next_header(reader_, &entry);
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return Error{archive_error(la_, reader_)};
      if (++entries_ > limits_.max_entries) return make_error("the archive holds more than {} entries", limits_.max_entries);
      if (auto s = handle(entry); !s) return std::move(s).take_error();
    }
    return std::move(report_);
  }

 private:
  void skip(std::string_view path, std::string_view why) {
    report_.skipped.push_back(fmt::format("{}: {}", path, why));
  }

  // The folder for the member's first `count` components, made of real
  // folders only: a missing one is created. None when a symbolic link is on
  // the way, since nothing is ever written through one.
  Result<std::optional<fs::path>> parent_folder(const std::vector<std::string>& parts, std::size_t count) {
    fs::path folder = destination_;
    for (std::size_t i = 0; i < count; ++i) {
      folder /= parts[i];
      bool missing = false;
      if (is_symlink_or_missing(folder, missing)) return std::optional<fs::path>();
      if (missing) {
        if (auto created = platform::create_private_folders(folder); !created) return std::move(created).take_error();
        ++report_.directories;
      } else if (!fs::is_directory(folder)) {
        return make_error("cannot create {}: a file is in the way", utf8_path(folder));
      }
    }
    return std::optional<fs::path>(folder);
  }

  // Clears the member's own place, unless it is a folder that is kept.
  Status clear_place(const fs::path& path, bool keep_folder) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (ec || status.type() == fs::file_type::not_found) return {};
    if (keep_folder && status.type() == fs::file_type::directory) return {};
    fs::remove_all(path, ec);
    if (ec) return make_error("cannot replace {}: {}", utf8_path(path), ec.message());
    return {};
  }

  Status handle(struct archive_entry* entry) {
    const char* raw = la_.entry_pathname(entry);
    std::string name = raw != nullptr ? raw : "";
    auto parts = confined_components(name);
    if (!parts) {
      skip(name, parts.error());
      return {};  // its data is skipped with the next header
    }
    const auto type = la_.entry_filetype(entry);
    const char* hardlink = la_.entry_hardlink(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      skip(name, "not a file, folder or link");
      return {};
    }
    const bool is_folder = hardlink == nullptr && type == AE_IFDIR;
    auto parent = parent_folder(*parts, is_folder ? parts->size() : parts->size() - 1);
    if (!parent) return std::move(parent).take_error();
    if (!*parent) {
      skip(name, "a symbolic link is on the way");
      return {};
    }
    if (is_folder) return {};
    const fs::path target = **parent / parts->back();
    if (auto s = clear_place(target, false); !s) return s;

    if (hardlink != nullptr) return link_hard(name, hardlink, target);
    if (type == AE_IFLNK) return link_symbolic(name, entry, target);
    return write_file(target);
  }

  Status link_symbolic(const std::string& name, struct archive_entry* entry, const fs::path& target) {
    const char* raw = la_.entry_symlink(entry);
    std::string link_to = raw != nullptr ? raw : "";
    // Only links that lead down from their own folder are made: without ".."
    // and without an absolute start, no chain of such links can lead outside.
    auto parts = confined_components(link_to);
    if (!parts) {
      skip(name, "its link leads outside the folder");
      return {};
    }
    std::error_code ec;
    fs::create_symlink(link_to, target, ec);
    if (ec) return copy_in_place_of_link(name, *parts, target, ec);
    ++report_.links;
    return {};
  }

  // Windows makes symbolic links only with a privilege few users hold (and
  // wine makes none): a link to a file already unpacked becomes a copy of it
  // there, as a hard link does where none can be made; any other is skipped.
  Status copy_in_place_of_link(const std::string& name, const std::vector<std::string>& link_parts,
                               const fs::path& target, const std::error_code& link_error) {
    fs::path source = target.parent_path();
    bool unpacked = true;
    for (const auto& part : link_parts) {
      source /= part;
      bool missing = false;
      if (is_symlink_or_missing(source, missing) || missing) {
        unpacked = false;
        break;
      }
    }
    if (!unpacked || !fs::is_regular_file(source)) {
      skip(name, fmt::format("no symbolic link can be made here ({}), and it leads to no file unpacked before it",
                             link_error.message()));
      return {};
    }
    return copy_file_of_archive(source, target);
  }

  // A copy takes room of its own, unlike a link, so it counts towards the
  // limit.
  Status copy_file_of_archive(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(source, ec);
    if (ec) return make_error("cannot create {}: {}", utf8_path(target), ec.message());
    if (auto room = count_bytes(size); !room) return room;
    if (auto copied = platform::copy_to_new_file(source, target); !copied) return copied;
    ++report_.links;
    return {};
  }

  Status link_hard(const std::string& name, std::string_view link_to, const fs::path& target) {
    auto parts = confined_components(link_to);
    if (!parts) {
      skip(name, "its link leads outside the folder");
      return {};
    }
    fs::path source = destination_;
    for (const auto& part : *parts) {
      source /= part;
      bool missing = false;
      if (is_symlink_or_missing(source, missing) || missing) {
        skip(name, "its link does not lead to a file of the archive");
        return {};
      }
    }
    if (!fs::is_regular_file(source)) {
      skip(name, "its link does not lead to a file of the archive");
      return {};
    }
    std::error_code ec;
    fs::create_hard_link(source, target, ec);
    // A file system without hard links still gets the content.
    if (ec) return copy_file_of_archive(source, target);
    ++report_.links;
    return {};
  }

  // The archive's own modes are never used: a model's files are data, read by
  // the user alone, and nothing unpacked may run or run as someone else.
  Status write_file(const fs::path& target) {
    auto created = platform::create_new_file(target);
    if (!created) return std::move(created).take_error();
    std::FILE* out = created->get();
    std::vector<char>& buffer = *buffer_;
    Status status;
    while (true) {
      if (cancel_ != nullptr && cancel_->is_cancelled()) {
        status = make_error("extraction cancelled");
        break;
      }
      la_ssize_t n = la_.read_data(reader_, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        status = Error{archive_error(la_, reader_)};
        break;
      }
      if (status = count_bytes(static_cast<std::uint64_t>(n)); !status) break;
      if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
        status = make_error("cannot write {}: {}", utf8_path(target), std::strerror(errno));
        break;
      }
    }
    if (std::fclose(created->release()) != 0 && status) {
      status = make_error("cannot write {}: {}", utf8_path(target), std::strerror(errno));
    }
    if (status) ++report_.files;
    return status;
  }

  Status count_bytes(std::uint64_t n) {
    if (n > limits_.max_bytes - bytes_) return make_error("the archive unpacks to more than {} bytes", limits_.max_bytes);
    bytes_ += n;
    return {};
  }

  const ArchiveLibrary& la_;
  struct archive* reader_;
  fs::path destination_;
  const CancelToken* cancel_;
  ExtractLimits limits_;
  std::uint64_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  std::vector<char>* buffer_ = nullptr;
  ExtractReport report_;
};

Result<Reader> new_reader() {
  auto la = archive_library();
  if (!la) return std::move(la).take_error();
  Reader reader((*la)->read_new(), ReaderDeleter{*la});
  if (!reader) return make_error("out of memory");
  (*la)->support_filter_gzip(reader.get());
  (*la)->support_format_tar(reader.get());
  return reader;
}

Result<ExtractReport> run(const Reader& reader, const fs::path& destination, const CancelToken* cancel,
                          ExtractLimits limits = {}) {
  Extractor extractor(*reader.get_deleter().la, reader.get(), destination, cancel, limits);
  return extractor.run();
}

}  // namespace

Result<std::vector<std::string>> confined_components(std::string_view member_path) {
  if (member_path.empty()) return make_error("empty path");
  if (member_path.front() == '/' || member_path.front() == '\\') return make_error("absolute path");
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= member_path.size()) {
    std::size_t end = member_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = member_path.size();
    std::string_view part = member_path.substr(start, end - start);
    if (part == "..") return make_error("path climbs out with \"..\"");
    if (part.find('\0') != std::string_view::npos) return make_error("path holds a NUL byte");
    if (parts.empty() && part.size() >= 2 && part[1] == ':') return make_error("path names a drive");
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  if (parts.empty()) return make_error("empty path");
  return parts;
}

Result<ExtractReport> extract_tar_gz(const fs::path& archive_path, const fs::path& destination,
                                     const CancelToken* cancel, ExtractLimits limits) {
  auto file = platform::open_outside_file(archive_path, std::numeric_limits<std::uint64_t>::max());
  if (!file) return Error{file.error().message};
  auto reader = new_reader();
  if (!reader) return std::move(reader).take_error();
  const ArchiveLibrary& la = *reader->get_deleter().la;
  if (la.open_file(reader->get(), file->stream.get()) != ARCHIVE_OK) return Error{archive_error(la, reader->get())};
  return run(*reader, destination, cancel, limits);
}

Result<ExtractReport> extract_tar_gz_bytes(std::string_view bytes, const fs::path& destination) {
  auto reader = new_reader();
  if (!reader) return std::move(reader).take_error();
  const ArchiveLibrary& la = *reader->get_deleter().la;
  if (la.open_memory(reader->get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return Error{archive_error(la, reader->get())};
  }
  return run(*reader, destination, nullptr);
}

}  // namespace murmex::archive

#include "common/testing/tar_builder.h"

#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>

namespace murmex::test_support {

TarBuilder& TarBuilder::file(std::string name, std::string content, unsigned mode) {
  members_.push_back({Kind::File, std::move(name), std::move(content), mode});
  return *this;
}
TarBuilder& TarBuilder::folder(std::string name, unsigned mode) {
  members_.push_back({Kind::Folder, std::move(name), {}, mode});
  return *this;
}
TarBuilder& TarBuilder::symlink(std::string name, std::string target) {
  members_.push_back({Kind::Symlink, std::move(name), std::move(target)});
  return *this;
}
TarBuilder& TarBuilder::hardlink(std::string name, std::string target) {
  members_.push_back({Kind::Hardlink, std::move(name), std::move(target)});
  return *this;
}
TarBuilder& TarBuilder::fifo(std::string name) {
  members_.push_back({Kind::Fifo, std::move(name), {}});
  return *this;
}
TarBuilder& TarBuilder::char_device(std::string name) {
  members_.push_back({Kind::CharDevice, std::move(name), {}});
  return *this;
}

namespace {
la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}
int no_op(struct archive*, void*) { return ARCHIVE_OK; }
}  // namespace

std::string TarBuilder::gzip_tar() const {
  std::string out;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_set_bytes_in_last_block(writer, 1);
  if (archive_write_open(writer, &out, &no_op, &append, &no_op) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer));
  }
  for (const auto& m : members_) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.name.c_str());
    archive_entry_set_perm(entry, m.mode);
    switch (m.kind) {
      case Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(m.data.size()));
        break;
      case Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, m.data.c_str());
        break;
      case Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, m.data.c_str());
        break;
      case Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
      case Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, 0x0103);
        break;
    }
    archive_write_header(writer, entry);
    if (m.kind == Kind::File && !m.data.empty()) archive_write_data(writer, m.data.data(), m.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

}  // namespace murmex::test_support

// Builds gzip-compressed tar archives in memory for tests, with any member
// names and kinds (hostile ones included), through libarchive's writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmex::test_support {

class TarBuilder {
 public:
  // Files are 0644 and folders 0755 in the archive unless `mode` says otherwise.
  TarBuilder& file(std::string name, std::string content, unsigned mode = 0644);
  TarBuilder& folder(std::string name, unsigned mode = 0755);
  TarBuilder& symlink(std::string name, std::string target);
  TarBuilder& hardlink(std::string name, std::string target);
  TarBuilder& fifo(std::string name);
  TarBuilder& char_device(std::string name);

  // The archive as gzip-compressed tar (pax format) bytes.
  std::string gzip_tar() const;

 private:
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo, CharDevice };
  struct Member {
    Kind kind;
    std::string name;
    std::string data;  // content, or the link target
    unsigned mode = 0644;
  };
  std::vector<Member> members_;
};

}  // namespace murmex::test_support

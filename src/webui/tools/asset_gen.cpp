// Writes the embedded asset table: every file below a folder of built pages,
// compressed with Brotli, with its MIME type, the hashes of the script files
// and of each page's inline scripts and styles.
//
//   murmex_asset_gen <pages folder> <output .cpp>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "webui/csp.h"

namespace fs = std::filesystem;
using murmex::webui::CspKind;

namespace {

struct File {
  std::string path;  // "/" + the path below the folder, "/" as separator
  std::string bytes;
  std::string compressed;
  std::string mime_type;
};

std::string extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return murmex::ascii::to_lower(path.substr(dot + 1));
}

std::string mime_type_of(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},       {"htm", "text/html"},           {"css", "text/css"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"},     {"json", "application/json"},
      {"map", "application/json"}, {"svg", "image/svg+xml"},       {"png", "image/png"},
      {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"webp", "image/webp"},      {"ico", "image/vnd.microsoft.icon"}, {"woff2", "font/woff2"},
      {"woff", "font/woff"},       {"ttf", "font/ttf"},            {"otf", "font/otf"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"},
  };
  const std::string ext = extension_of(path);
  for (const auto& [key, type] : kTypes) {
    if (ext == key) return std::string(type);
  }
  return "application/octet-stream";
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return !in.bad();
}

bool compress(const File& file, std::string& out) {
  BrotliEncoderMode mode = BROTLI_MODE_GENERIC;
  if (file.mime_type.starts_with("font/")) {
    mode = BROTLI_MODE_FONT;
  } else if (file.mime_type.starts_with("text/") || file.mime_type == "application/json" ||
             file.mime_type == "image/svg+xml") {
    mode = BROTLI_MODE_TEXT;
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(file.bytes.size());
  if (size == 0) size = file.bytes.size() + 1024;
  out.resize(size);
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, file.bytes.size(),
                                        reinterpret_cast<const std::uint8_t*>(file.bytes.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_TRUE;
  out.resize(size);
  return ok;
}

// Bytes as a C++ string literal in pieces of a line each; octal escapes of
// three digits, so no following character can extend one.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= 96) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++line;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
      line += 4;
    }
  }
  return out + "\"";
}

const char* kind_name(CspKind kind) { return kind == CspKind::Script ? "CspKind::Script" : "CspKind::Style"; }

std::string hash_list(const std::vector<std::pair<CspKind, std::string>>& hashes) {
  std::string out;
  for (const auto& [kind, value] : hashes) out += "    {" + std::string(kind_name(kind)) + ", " + literal(value) + "},\n";
  return out;
}

int fail(const std::string& message) {
  std::cerr << "murmex_asset_gen: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: murmex_asset_gen <pages folder> <output .cpp>");
  const fs::path folder = argv[1];
  const fs::path output = argv[2];

  std::vector<File> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    File file;
    const std::u8string relative = it->path().lexically_relative(folder).generic_u8string();
    file.path = "/" + std::string(relative.begin(), relative.end());
    if (!read_file(it->path(), file.bytes)) return fail("cannot read " + it->path().string());
    file.mime_type = mime_type_of(file.path);
    if (!compress(file, file.compressed)) return fail("cannot compress " + it->path().string());
    files.push_back(std::move(file));
  }
  if (ec) return fail("cannot list " + folder.string() + ": " + ec.message());
  if (files.empty()) return fail("no files in " + folder.string());
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  // Every script file's hash, in path order; and each page's inline code.
  std::vector<std::pair<CspKind, std::string>> global;
  std::vector<std::pair<std::string, std::vector<std::pair<CspKind, std::string>>>> pages;
  for (const File& file : files) {
    const std::string ext = extension_of(file.path);
    if (ext == "js" || ext == "mjs") global.emplace_back(CspKind::Script, murmex::webui::csp_hash_source(file.bytes));
    if (file.mime_type == "text/html") {
      std::vector<std::pair<CspKind, std::string>> own;
      for (const auto& code : murmex::webui::inline_code(file.bytes)) {
        std::pair<CspKind, std::string> hash{code.kind, murmex::webui::csp_hash_source(code.text)};
        if (std::find(own.begin(), own.end(), hash) == own.end()) own.push_back(std::move(hash));
      }
      if (!own.empty()) pages.emplace_back(file.path, std::move(own));
    }
  }

  std::string out =
      "// Generated by murmex_asset_gen from the built pages; do not edit.\n"
      "#include \"webui/asset_store.h\"\n\n"
      "namespace murmex::webui {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += "// " + files[i].path + "\n";
    out += "constexpr char kData" + std::to_string(i) + "[] =\n    " + literal(files[i].compressed) + ";\n\n";
  }
  out += "constexpr AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += "    {" + literal(files[i].path) + ", {kData" + std::to_string(i) + ", " +
           std::to_string(files[i].compressed.size()) + "}, " + std::to_string(files[i].bytes.size()) + ", " +
           literal(files[i].mime_type) + "},\n";
  }
  out += "};\n\n";
  if (!global.empty()) out += "constexpr CspHash kGlobalHashes[] = {\n" + hash_list(global) + "};\n\n";
  for (std::size_t i = 0; i < pages.size(); ++i)
    out += "constexpr CspHash kPageHashes" + std::to_string(i) + "[] = {\n" + hash_list(pages[i].second) + "};\n\n";
  if (!pages.empty()) {
    out += "constexpr PageHashes kPages[] = {\n";
    for (std::size_t i = 0; i < pages.size(); ++i)
      out += "    {" + literal(pages[i].first) + ", kPageHashes" + std::to_string(i) + "},\n";
    out += "};\n\n";
  }
  out += "}  // namespace\n\n";
  out += "const AssetTable& embedded_asset_table() {\n  static constexpr AssetTable kTable{kEntries, ";
  out += global.empty() ? "{}" : "kGlobalHashes";
  out += ", ";
  out += pages.empty() ? "{}" : "kPages";
  out += "};\n  return kTable;\n}\n\n}  // namespace murmex::webui\n";

  // Written beside, then moved into place, so an interrupted run leaves no
  // half table for the next build to compile.
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out;
    if (!file.flush()) return fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, output, ec);
  if (ec) return fail("cannot write " + output.string() + ": " + ec.message());
  return 0;
}

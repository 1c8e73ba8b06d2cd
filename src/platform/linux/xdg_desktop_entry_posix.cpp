#include "platform/linux/xdg_desktop_entry_posix.h"

#include "platform/files.h"
#include "platform/linux/linux_platform.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// Larger than any desktop entry or association list a desktop keeps; a file
// beyond it is not one of those and is not read into memory.
constexpr std::uint64_t kMaxConfigFile = 1 << 20;

std::string_view trim(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The group a line opens, if it is a group header.
std::optional<std::string_view> group_header(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// The key and raw value of an entry line; none for comments, blank lines and
// anything else.
std::optional<std::pair<std::string_view, std::string_view>> entry_of(std::string_view line) {
  std::string_view trimmed = trim(line);
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return std::pair{trim(trimmed.substr(0, equals)), trim(trimmed.substr(equals + 1))};
}

std::string unescape_key_file_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    switch (raw[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:  // list separators ("\;") and the like belong to the reader of the value
        out += '\\';
        out += raw[i];
    }
  }
  return out;
}

bool is_link_field_code(char code) { return code == 'u' || code == 'U' || code == 'f' || code == 'F'; }

// %% and the field codes of one argument.
std::string expand_field_codes(std::string_view argument, std::string_view link_placeholder) {
  std::string out;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] != '%' || i + 1 == argument.size()) {
      out += argument[i];
      continue;
    }
    char code = argument[++i];
    if (code == '%') out += '%';
    else if (is_link_field_code(code)) out += link_placeholder;
    // Icons, names, entry locations and the deprecated codes expand to
    // nothing the command text could show.
  }
  return out;
}

}  // namespace

std::map<std::string, std::string, std::less<>> read_key_file_group(std::string_view text, std::string_view group) {
  std::map<std::string, std::string, std::less<>> values;
  bool inside = false;
  for (std::string_view line : lines_of(text)) {
    if (auto header = group_header(line)) {
      inside = *header == group;
      continue;
    }
    if (!inside) continue;
    auto entry = entry_of(line);
    if (!entry || entry->first.find('[') != std::string_view::npos) continue;
    // The first occurrence counts, as the desktop's own readers take it.
    values.emplace(std::string(entry->first), unescape_key_file_value(entry->second));
  }
  return values;
}

std::string set_key_file_value(std::string_view text, std::string_view group, std::string_view key,
                               std::string_view value) {
  const std::string new_line = std::string(key) + "=" + escape_key_file_value(value);
  std::vector<std::string> out;
  bool inside = false;
  bool seen_group = false;
  bool written = false;
  std::optional<std::size_t> group_end;  // index after the group's last non-blank line
  for (std::string_view line : lines_of(text)) {
    if (auto header = group_header(line)) {
      inside = *header == group;
      if (inside) {
        seen_group = true;
        group_end = out.size() + 1;
      }
      out.emplace_back(line);
      continue;
    }
    if (inside) {
      auto entry = entry_of(line);
      if (entry && entry->first == key) {
        if (written) continue;  // a later duplicate would contradict the new value
        out.push_back(new_line);
        written = true;
        group_end = out.size();
        continue;
      }
      if (!trim(line).empty()) group_end = out.size() + 1;
    }
    out.emplace_back(line);
  }
  if (!written) {
    if (seen_group) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(*group_end), new_line);
    } else {
      if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
      out.push_back("[" + std::string(group) + "]");
      out.push_back(new_line);
    }
  }
  std::string result;
  for (const auto& line : out) {
    result += line;
    result += '\n';
  }
  return result;
}

std::string escape_key_file_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string quote_exec_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::optional<std::vector<std::string>> split_exec(std::string_view exec, std::string_view link_placeholder) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (true) {
    while (i < exec.size() && exec[i] == ' ') ++i;
    if (i == exec.size()) break;
    std::string raw;
    bool quoted = exec[i] == '"';
    if (quoted) {
      ++i;
      bool closed = false;
      while (i < exec.size()) {
        char c = exec[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < exec.size()) {
          char next = exec[i];
          if (next == '"' || next == '`' || next == '$' || next == '\\') {
            c = next;
            ++i;
          }
        }
        raw += c;
      }
      if (!closed) return std::nullopt;
      if (i < exec.size() && exec[i] != ' ') return std::nullopt;
    } else {
      while (i < exec.size() && exec[i] != ' ') raw += exec[i++];
    }
    std::string expanded = expand_field_codes(raw, link_placeholder);
    // A field code standing alone that expands to nothing is no argument at all.
    if (expanded.empty() && !quoted) continue;
    arguments.push_back(std::move(expanded));
  }
  return arguments;
}

std::vector<fs::path> xdg_search_folders(const Environment& env, std::string_view home_variable,
                                         std::string_view home_fallback, std::string_view dirs_variable,
                                         std::string_view dirs_fallback) {
  std::vector<fs::path> folders;
  if (auto home = xdg_base(env, home_variable, home_fallback)) folders.push_back(*home);
  auto listed = env.get(dirs_variable);
  std::string_view rest = listed && !listed->empty() ? std::string_view(*listed) : dirs_fallback;
  while (true) {
    auto colon = rest.find(':');
    fs::path folder(std::string(rest.substr(0, colon)));
    if (folder.is_absolute()) folders.push_back(std::move(folder));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

Result<std::optional<std::string>> read_small_config_file(const fs::path& path) {
  auto text = read_outside_file(path, kMaxConfigFile);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.kind() == FileError::Kind::NotFound) return std::optional<std::string>();
  return make_error("{}", text.error().message);
}

}  // namespace murmex::platform::linux_desktop

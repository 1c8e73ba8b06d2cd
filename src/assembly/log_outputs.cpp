#include "assembly/log_outputs.h"

#include <span>
#include <system_error>

#include "brand/brand.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "settings/portable.h"

namespace murmex::assembly {
namespace {

constexpr const char* kLogOutputsLogTarget = "murmex_app_lib";

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<std::unique_ptr<LogFile>> LogFile::open(std::filesystem::path path, std::uint64_t limit) {
  std::error_code ec;
  std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) size = 0;
  auto file = size >= limit ? platform::create_output_file(path) : platform::open_output_file_at_end(path);
  if (!file) return Error{file.error()};
  if (size >= limit) size = 0;
  return std::unique_ptr<LogFile>(new LogFile(std::move(path), std::move(file).value(), size, limit));
}

Status LogFile::append(std::string_view bytes) {
  if (size_ > 0 && size_ + bytes.size() > limit_) {
    auto fresh = platform::create_output_file(path_);
    if (!fresh) return Error{fresh.error()};
    (void)file_->close();
    file_ = std::move(fresh).value();
    size_ = 0;
  }
  std::size_t written = 0;
  auto status = file_->write(as_bytes(bytes), written);
  size_ += written;
  return status;
}

void ConsoleLogOutput::write(const log::Record& record) {
  const std::string line = log::format_line(record, clock_->wall_now()) + "\n";
  std::lock_guard lock(mutex_);
  write_(line);
}

void FileLogOutput::write(const log::Record& record) {
  const std::string line = log::format_line(record, clock_->wall_now()) + "\n";
  std::lock_guard lock(mutex_);
  (void)file_->append(line);  // a full disk must not take the program down with it
}

LoggingSetup::~LoggingSetup() {
  for (const auto& output : outputs) log::remove_output(output);
}

std::unique_ptr<LoggingSetup> configure_logging(const AppHandle& app, std::function<void(std::string_view)> console,
                                                std::vector<std::shared_ptr<log::Output>> more) {
  auto setup = std::make_unique<LoggingSetup>();
  auto directives = log::console_directives(kLogDirectiveVariable, app.platform().environment->get(kLogDirectiveVariable));
  setup->outputs.push_back(std::make_shared<ConsoleLogOutput>(std::move(directives.directives), std::move(console), app.clock_ptr()));

  std::optional<std::string> file_problem;
  auto folder = settings::app_log_dir(app);
  if (!folder) {
    file_problem = folder.error();
  } else if (auto made = platform::create_private_folders(*folder); !made) {
    file_problem = made.error();
  } else {
    auto path = *folder / (brand::brand().binary_name + ".log");
    auto file = LogFile::open(path);
    if (file) {
      setup->outputs.push_back(std::make_shared<FileLogOutput>(std::move(file).value(), app.clock_ptr()));
      setup->log_file = path;
    } else {
      file_problem = file.error();
    }
  }
  for (auto& output : more) setup->outputs.push_back(std::move(output));
  for (const auto& output : setup->outputs) log::add_output(output);

  if (directives.warning) LOG_WARN(kLogOutputsLogTarget, "{}", *directives.warning);
  if (file_problem) LOG_WARN(kLogOutputsLogTarget, "Logging to a file is off: {}", *file_problem);
  return setup;
}

}  // namespace murmex::assembly

#include "shell/log_outputs.h"

#include "platform/desktop_shell.h"
#include "platform/platform.h"

namespace murmex::shell {

void PageLogOutput::write(const log::Record& record) {
  static constexpr int kPageLevel[] = {0, 5, 4, 3, 2, 1};  // by Level: error 5 ... trace 1
  (void)app_.platform().event_loop->send_log_line(log::format_line(record, app_.clock().wall_now()),
                                                  kPageLevel[static_cast<int>(record.level)]);
}

std::unique_ptr<LoggingSetup> configure_logging(const AppHandle& app, std::function<void(std::string_view)> console) {
  return assembly::configure_logging(app, std::move(console), {std::make_shared<PageLogOutput>(app)});
}

}  // namespace murmex::shell

// The desktop program's log outputs: the console and the log file of every
// run (assembly/log_outputs.h), then the pages, which hear each line as the
// event "log://log" while debug mode is on.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app_context/app_handle.h"
#include "assembly/log_outputs.h"
#include "common/log.h"
#include "common/log_filter.h"

namespace murmex::shell {

using assembly::kLogDirectiveVariable;
using assembly::kLogFileLimit;
using assembly::LogFile;
using assembly::LoggingSetup;

class PageLogOutput final : public log::Output {
 public:
  explicit PageLogOutput(AppHandle app) : app_(std::move(app)) {}
  bool enabled(log::Level level, std::string_view target) const override {
    return log::webview_log_filter(level, target);
  }
  void write(const log::Record& record) override;

 private:
  AppHandle app_;
};

// Installs console (through `console`), file and page outputs in that order.
std::unique_ptr<LoggingSetup> configure_logging(const AppHandle& app,
                                                std::function<void(std::string_view)> console);

}  // namespace murmex::shell

#include "commands/testing/pages.h"

#include "commands/command_table.h"

namespace murmex::commands::test_support {

Pages::Pages(const AppHandle& app)
    : bridge_(std::shared_ptr<const AppHandle>(&app, [](const AppHandle*) {}), program_command_table(), {},
              &runtime_) {}

// Asynchronous commands still running finish before the handle can go.
Pages::~Pages() { runtime_.shutdown(); }

bridge::ReplyBody Pages::call(std::string name, std::string_view args) const {
  return transport_.call_and_wait(std::move(name), args);
}

}  // namespace murmex::commands::test_support

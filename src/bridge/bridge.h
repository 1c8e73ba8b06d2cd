// The transport-independent front of the command bridge: every page call,
// whatever carried it, enters here. The call is checked (the program's own
// pages only; the access table for plugin commands), handed to the command of
// its exact name, and answered exactly once through its reply handle.
#pragma once

#include <memory>
#include <string>

#include "bridge/access.h"
#include "bridge/arguments.h"
#include "bridge/command_table.h"
#include "bridge/events.h"
#include "bridge/invocation.h"
#include "bridge/reply.h"

namespace murmex {
class Runtime;
}

namespace murmex::bridge {

// One call as a transport receives it from a page.
struct PageCall {
  std::string name;
  Arguments arguments;
  CallingWindow window;
  PageOrigin origin;
};

// "Command {name} not found"
std::string not_found_text(std::string_view name);

class Bridge {
 public:
  // `runtime` runs the asynchronous commands (the application's own when null).
  Bridge(std::shared_ptr<const AppHandle> app, const CommandTable& commands, CommandAccessTable access = {},
         Runtime* runtime = nullptr);

  // Answers `reply` exactly once: before returning for a refused call, an
  // unknown name and a synchronous command; from its task for an
  // asynchronous command.
  void invoke(PageCall call, ReplyHandle reply) const;

  const AppHandle& app() const { return *app_; }
  EventBus events() const { return EventBus(app_->platform().events); }

 private:
  std::shared_ptr<const AppHandle> app_;
  const CommandTable& commands_;
  CommandAccessTable access_;
  Runtime* runtime_;
};

}  // namespace murmex::bridge

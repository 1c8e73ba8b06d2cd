// The transport-independent front of the command bridge: every page call,
// whatever carried it, enters here. The call is checked (the program's own
// pages only; the access table for plugin commands; the per-window gate for
// the program's own commands), handed to the command of its exact name, and
// answered exactly once through its reply handle.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The shell's plugin commands, by their whole key ("plugin:window|hide"). A
// command gets the call with the access entries that let it through, answers
// through its reply handle exactly once, and may hand the work to the runtime.
using PluginCommand = std::function<void(CommandInvocation&&)>;

class PluginCommandTable {
 public:
  // Fails on a key without the plugin prefix or one added twice.
  Status add(std::string key, PluginCommand command);
  // Hands the call to the command of exactly its name; false, leaving the
  // invocation untouched, when there is none.
  bool dispatch(CommandInvocation&& invocation) const;
  bool contains(std::string_view key) const { return rows_.find(key) != rows_.end(); }
  std::vector<std::string> keys() const;

 private:
  std::map<std::string, PluginCommand, std::less<>> rows_;
};

class Bridge {
 public:
  // `runtime` runs the asynchronous commands (the application's own when null).
  // `plugins` serves the plugin commands that pass the access table; without
  // it every such call is answered "not found".
  Bridge(std::shared_ptr<const AppHandle> app, const CommandTable& commands, CommandAccessTable access = {},
         Runtime* runtime = nullptr, std::shared_ptr<const PluginCommandTable> plugins = nullptr);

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
  std::shared_ptr<const PluginCommandTable> plugins_;
};

}  // namespace murmex::bridge

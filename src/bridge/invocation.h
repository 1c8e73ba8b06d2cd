// One page call as the bridge hands it to a command: the name, the arguments,
// the calling window, the application handle (for managed state), the runtime
// that asynchronous commands run on, the access entries the shell resolved,
// and the reply handle that answers exactly once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "bridge/access.h"
#include "bridge/arguments.h"
#include "bridge/reply.h"

namespace murmex {
class Runtime;
}

namespace murmex::bridge {

struct CallingWindow {
  std::string window;   // the label of the window that hosts the calling page
  std::string webview;  // the label of the calling web view
};

struct CommandInvocation {
  std::string name;
  Arguments arguments;
  CallingWindow window;
  std::shared_ptr<const AppHandle> app;
  Runtime* runtime = nullptr;
  std::vector<AccessEntry> access;  // handed on to the command, never consulted by dispatch
  ReplyHandle reply;
};

// A managed service, requested by type as a command parameter and looked up in
// the managed-state registry instead of being read from the arguments.
template <typename T>
class State {
 public:
  using type = T;
  explicit State(std::shared_ptr<T> value) : value_(std::move(value)) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_.get(); }
  const std::shared_ptr<T>& shared() const { return value_; }

 private:
  std::shared_ptr<T> value_;
};

// "state not managed for field `{key}` on command `{command}`. You must call `.manage()` before using this command"
std::string state_not_managed_text(std::string_view key, std::string_view command);

}  // namespace murmex::bridge

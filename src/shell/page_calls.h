// The pages' calls into the program: each call the web views carry is handed
// to the bridge with the calling window the shell named (never one the page
// claims) and the origin of the document its web view showed, and its one
// answer goes back as JSON text. Plugin commands
// ("plugin:<name>|<command>") go to the plugin table when there is one.
#pragma once

#include <memory>

#include "app_context/app_handle.h"
#include "bridge/access.h"
#include "bridge/bridge.h"
#include "bridge/command_table.h"
#include "platform/web_content.h"

namespace murmex::shell {

class PageCalls {
 public:
  // `plugins` may be null: every plugin command is then unknown.
  PageCalls(std::shared_ptr<const AppHandle> app, const bridge::CommandTable& commands,
            bridge::CommandAccessTable access, std::shared_ptr<const bridge::PluginCommandTable> plugins = nullptr);

  void handle(platform::PageCallRequest request, platform::PageReply reply) const;
  // The handler for platform::WebContent::handle_calls; keeps this alive.
  static platform::PageCallHandler handler(std::shared_ptr<const PageCalls> calls);

 private:
  bridge::Bridge bridge_;
};

}  // namespace murmex::shell

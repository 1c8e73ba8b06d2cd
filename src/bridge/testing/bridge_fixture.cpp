#include "bridge/testing/bridge_fixture.h"

#include "bridge/testing/test_commands.h"

namespace murmex::bridge {
void PrintTo(const ReplyBody& reply, std::ostream* out) { *out << (reply.ok ? "ok " : "error ") << reply.text; }
}  // namespace murmex::bridge

namespace murmex::bridge::test_support {

BridgeFixture::BridgeFixture(const CommandTable& table, CommandAccessTable access,
                             std::shared_ptr<const PluginCommandTable> plugins) {
  auto platform = platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>());
  platform.events = windows;
  app = std::make_shared<AppHandle>(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
  bridge = std::make_unique<Bridge>(app, table, std::move(access), runtime.get(), std::move(plugins));
  pages = std::make_unique<InProcessTransport>(*bridge);
}

BridgeFixture::BridgeFixture() : BridgeFixture(test_command_table()) {}

ReplyHandle BridgeFixture::Counted::handle(std::string command) {
  auto [s, r] = oneshot<ReplyBody>();
  sender = std::make_shared<ReplySender<ReplyBody>>(std::move(s));
  receiver = std::move(r);
  return ReplyHandle(std::move(command), [count = count, sender = sender](ReplyBody body) {
    ++*count;
    sender->send(std::move(body));
  });
}

}  // namespace murmex::bridge::test_support

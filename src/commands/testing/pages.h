// The program's command table behind the in-process bridge, as the pages call
// it, over an application handle a test owns; and the two reply forms.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "bridge/in_process.h"
#include "common/runtime.h"

namespace murmex::bridge {
// Failed comparisons show the reply, not its bytes.
inline void PrintTo(const ReplyBody& reply, std::ostream* out) {
  *out << (reply.ok ? "ok " : "error ") << reply.text;
}
}  // namespace murmex::bridge

namespace murmex::commands::test_support {

inline bridge::ReplyBody ok(std::string json) { return bridge::ReplyBody::success(std::move(json)); }
inline bridge::ReplyBody err(std::string message) { return bridge::ReplyBody::failure(std::move(message)); }

class Pages {
 public:
  // The handle stays the caller's and must outlive this.
  explicit Pages(const AppHandle& app);
  ~Pages();

  // Calls the command from the window "main" and waits for its reply.
  bridge::ReplyBody call(std::string name, std::string_view args = "{}") const;

 private:
  Runtime runtime_{RuntimeOptions{2, 8}};
  bridge::Bridge bridge_;
  bridge::InProcessTransport transport_{bridge_};
};

}  // namespace murmex::commands::test_support

// The reply handle of one page call: it answers exactly once. A handle that is
// dropped without an answer (a command that forgot, a task the runtime never
// ran) still answers, with an error, so no page call ever waits for ever.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace murmex::bridge {

// What travels back to the page: the result as JSON text, or one error text.
struct ReplyBody {
  bool ok = true;
  std::string text;  // JSON text when ok, the error message otherwise

  static ReplyBody success(std::string json) { return {true, std::move(json)}; }
  static ReplyBody failure(std::string message) { return {false, std::move(message)}; }
  bool operator==(const ReplyBody&) const = default;
};

// The error a dropped handle answers with, for the command it belonged to.
std::string dropped_reply_text(std::string_view command);

class ReplyHandle {
 public:
  // The transport's end: called once, on whichever thread answers.
  using Deliver = std::function<void(ReplyBody)>;

  ReplyHandle() = default;
  ReplyHandle(std::string command, Deliver deliver);
  ReplyHandle(ReplyHandle&&) noexcept = default;
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  // Answers dropped_reply_text() when nothing was sent.
  ~ReplyHandle();

  // Spends the handle. False when it was already spent (nothing is sent).
  bool send(ReplyBody body);
  bool ok(std::string json) { return send(ReplyBody::success(std::move(json))); }
  bool error(std::string message) { return send(ReplyBody::failure(std::move(message))); }

  // True until the answer was sent.
  bool pending() const { return deliver_ != nullptr; }

 private:
  void answer_dropped();
  std::string command_;
  // Held by pointer so a moved-from handle is visibly spent.
  std::unique_ptr<Deliver> deliver_;
};

}  // namespace murmex::bridge

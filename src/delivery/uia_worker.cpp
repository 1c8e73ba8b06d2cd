#include "delivery/uia_worker.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/log.h"
#include "common/thread.h"
#include "text/field_markers.h"

namespace murmex::delivery {
namespace {

constexpr const char* kUiaWorkerLogTarget = "murmex_app_lib::field_nav::uia";

UiaError failed(std::string text) { return UiaError{UiaError::Kind::Failed, std::move(text)}; }

// The markers of `text`, only those whose text is in `only` when it is not empty.
std::vector<text::FieldMarker> markers_of(const std::u32string& text, const std::vector<std::u32string>& only) {
  auto markers = text::parse_field_markers(text);
  if (only.empty()) return markers;
  std::erase_if(markers, [&](const text::FieldMarker& m) {
    std::u32string_view marker = std::u32string_view(text).substr(m.first, m.second - m.first);
    return std::find(only.begin(), only.end(), marker) == only.end();
  });
  return markers;
}

// Reads `scope`, then selects the marker `pick` chooses from its markers
// (none: nothing chosen). A failed read or selection is a Failed answer.
template <typename Pick>
std::optional<UiaResult> read_and_select(const TextPatterns& patterns, RangeScope scope, Pick pick,
                                         bool& had_markers, const std::vector<std::u32string>& only = {}) {
  auto text = read_range_text(patterns, scope, kMaxScopeChars);
  if (!text.ok()) return UiaResult(failed(text.error()));
  auto markers = markers_of(*text, only);
  had_markers = !markers.empty();
  std::optional<text::FieldMarker> chosen = pick(markers);
  if (!chosen) return std::nullopt;
  auto outcome = select_placeholder_range(patterns, scope, *text, *chosen);
  if (!outcome.ok()) return UiaResult(failed(outcome.error()));
  return UiaResult(UiaReply::of(*outcome));
}

std::optional<text::FieldMarker> first(const std::vector<text::FieldMarker>& m) {
  return m.empty() ? std::nullopt : std::optional(m.front());
}
std::optional<text::FieldMarker> last(const std::vector<text::FieldMarker>& m) {
  return m.empty() ? std::nullopt : std::optional(m.back());
}

UiaResult answer(const TextPatterns& patterns, const UiaRequest& request) {
  const UiaReply no_field = UiaReply::of(Outcome::no_field());
  bool had = false;
  switch (request.kind) {
    case UiaRequest::Kind::Jump: {
      // Forward: the first marker after the caret, else the document's first
      // (wrap). Backward: the last one before it, else the document's last.
      auto pick = request.backward ? last : first;
      auto scope = request.backward ? RangeScope::BeforeCaret : RangeScope::AfterCaret;
      if (auto done = read_and_select(patterns, scope, pick, had)) return std::move(*done);
      if (auto done = read_and_select(patterns, RangeScope::WholeDocument, pick, had)) return std::move(*done);
      return no_field;
    }
    case UiaRequest::Kind::FirstOfInsert: {
      std::size_t n = request.fields;
      auto pick = [n](const std::vector<text::FieldMarker>& m) -> std::optional<text::FieldMarker> {
        if (n == 0 || m.size() < n) return std::nullopt;
        return m[m.size() - n];
      };
      if (auto done = read_and_select(patterns, RangeScope::BeforeCaret, pick, had)) return std::move(*done);
      return no_field;
    }
    case UiaRequest::Kind::FirstInDocument:
      if (auto done = read_and_select(patterns, RangeScope::WholeDocument, first, had, request.only))
        return std::move(*done);
      return no_field;
    case UiaRequest::Kind::CountInDocument: {
      auto text = read_range_text(patterns, RangeScope::WholeDocument, kMaxScopeChars);
      if (!text.ok()) return failed(text.error());
      return UiaReply::of_count(markers_of(*text, request.only).size());
    }
  }
  return no_field;
}

}  // namespace

std::string describe(const UiaReply& reply) {
  if (reply.kind == UiaReply::Kind::Count) return fmt::format("Count({})", reply.count);
  return fmt::format("Outcome({})", describe(reply.outcome));
}

std::string describe(const UiaError& error) {
  switch (error.kind) {
    case UiaError::Kind::Unsupported: return "Unsupported";
    case UiaError::Kind::Timeout: return "Timeout";
    case UiaError::Kind::Failed: return fmt::format("Failed(\"{}\")", error.text);
  }
  return "Unsupported";
}

UiaResult answer_uia_request(platform::UiaSession& session, const UiaRequest& request) {
  auto element = session.focused_element();
  if (!element.ok()) return failed(uia_call_error("GetFocusedElement", element.error()));
  if (!*element) return failed(uia_call_error("GetFocusedElement", 0));
  auto pattern = (*element)->text_pattern();
  if (!pattern.ok() || !*pattern) return UiaError{UiaError::Kind::Unsupported, {}};
  auto pattern2 = (*element)->text_pattern2();  // optional: it only helps find a bare caret
  std::unique_ptr<platform::UiaTextPattern2> second = pattern2.ok() ? std::move(*pattern2) : nullptr;
  element->reset();
  return answer(TextPatterns{**pattern, second.get()}, request);
}

void uia_worker_main(platform::UiAutomation& automation, Receiver<UiaWorker::Message> requests) {
  auto session = automation.open_session(kUiaProviderTimeoutMs);
  if (!session.ok()) LOG_WARN(kUiaWorkerLogTarget, "UI Automation is unavailable; field jumps use the keystroke fallback only");
  while (auto message = requests.recv()) {
    UiaResult result = session.ok() ? answer_uia_request(**session, message->request)
                                    : UiaResult(UiaError{UiaError::Kind::Unsupported, {}});
    message->reply.send(std::move(result));  // a caller that gave up has dropped its end
  }
}

UiaWorker::UiaWorker(std::shared_ptr<platform::UiAutomation> automation, std::shared_ptr<Clock> clock)
    : automation_(std::move(automation)), clock_(std::move(clock)) {}

UiaResult UiaWorker::call(const UiaRequest& request) {
  std::optional<Sender<Message>> sender;
  {
    auto lock = slot_mutex_.lock();  // a poisoned slot is taken over as it is
    if (!slot_) {
      {
        std::lock_guard census(census_->mutex);
        if (census_->live >= kMaxUiaWorkers) return failed("UI Automation workers are still hung");
        ++census_->live;
      }
      auto [tx, rx] = channel<Message>();
      auto worker = spawn_named("murmex-uia", [automation = automation_, census = census_, rx = std::move(rx)]() mutable {
        uia_worker_main(*automation, std::move(rx));
        std::lock_guard lock(census->mutex);
        --census->live;
      });
      if (!worker.ok()) {
        std::lock_guard census(census_->mutex);
        --census_->live;
        return UiaError{UiaError::Kind::Unsupported, {}};
      }
      worker->detach();
      slot_ = std::move(tx);
    }
    sender = *slot_;
  }
  auto [reply_tx, reply_rx] = oneshot<UiaResult>();
  if (!sender->send(Message{request, std::move(reply_tx)})) {
    abandon();
    return failed("UIA worker gone");
  }
  sender.reset();
  auto [answer, status] = reply_rx.recv_timeout(*clock_, kUiaCallLimit);
  if (answer) return std::move(*answer);
  LOG_WARN(kUiaWorkerLogTarget, "UI Automation did not answer within {}; abandoning the worker", "1.5s");
  abandon();
  return UiaError{UiaError::Kind::Timeout, {}};
}

void UiaWorker::abandon() {
  auto lock = slot_mutex_.lock();
  slot_.reset();
}

}  // namespace murmex::delivery

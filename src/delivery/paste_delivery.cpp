#include "delivery/paste_delivery.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "common/log.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "delivery/clipboard_paste.h"
#include "delivery/delivery_hooks.h"
#include "text/delivery_plan.h"
#include "delivery/delivery_state.h"
#include "delivery/field_navigation.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "platform/process_launcher.h"
#include "platform/raw_input.h"
#include "settings/settings_service.h"
#include "text/phrase_notice.h"

namespace murmex::delivery {
namespace {

using settings::PasteMethod;
namespace keys = platform::keys;

std::string_view variant_name(PasteMethod method) {
  switch (method) {
    case PasteMethod::CtrlV: return "CtrlV";
    case PasteMethod::Direct: return "Direct";
    case PasteMethod::None: return "None";
    case PasteMethod::ShiftInsert: return "ShiftInsert";
    case PasteMethod::CtrlShiftV: return "CtrlShiftV";
    case PasteMethod::ExternalScript: return "ExternalScript";
  }
  return "?";
}

// What a script wrote, as the message shows it: decoded, trimmed, and only
// with content logging on shown as itself.
std::string script_output(const std::string& bytes, bool log_content) {
  std::string decoded = unicode::decode_utf8_lossy(bytes);
  return log::user_text(unicode::trim(decoded), log_content);
}

// The methods delivered in one step: typed, skipped or handed to the script.
Status deliver_text(const AppHandle& app, DeliveryState& state, const settings::AppSettings& settings,
                    const std::string& text) {
  if (settings.paste_method == PasteMethod::ExternalScript) {
    // The facility must be there, as for every method, but the script types
    // nothing through it: holding it for as long as the script may run would
    // only stall live typing and the next paste.
    if (auto session = state.input_synthesis.lock(); !session) return std::move(session).take_error();
    bool configured = settings.external_script_path && !settings.external_script_path->empty();
    auto ran = run_external_script(app, settings, text);
    // What the script did to the control is unknown to the model.
    if (ran || configured) state.field_session.clear();
    return ran;
  }
  auto session = state.input_synthesis.lock();
  if (!session) return std::move(session).take_error();
  switch (settings.paste_method) {
    case PasteMethod::CtrlV:
    case PasteMethod::ShiftInsert:
    case PasteMethod::CtrlShiftV:  // taken a step at a time (DeliveryRun)
      return Error{"Invalid paste method for a delivery in one step"};
    case PasteMethod::Direct:
      if (auto typed = session->keys().type_text(text); !typed) {
        state.field_session.clear();
        return make_error("Failed to send text directly: {}", typed.error());
      }
      remember_paste_target(app, state, text);
      return {};
    case PasteMethod::None:
      LOG_INFO(kClipboardLogTarget, "PasteMethod::None selected - skipping paste action");
      return {};
    case PasteMethod::ExternalScript:  // above
      return {};
  }
  return {};
}

bool owns_overlay_and_tray(const PasteRequest& request) {
  return !request.owns_overlay_and_tray || request.owns_overlay_and_tray();
}

void finish_overlay_and_tray(const AppHandle& app, const DeliveryPorts& ports, const PasteRequest& request) {
  if (!owns_overlay_and_tray(request)) return;
  const OverlayAndTray& shell = ports.overlay_and_tray;
  auto hold = ports.state->phrase_notice.take_overlay_hold(text::wall_clock_ms(app));
  if (hold.count() > 0) {
    // The last phrase notice stays readable; a newer overlay state (the next
    // dictation) cancels the hide.
    std::uint64_t seen = shell.overlay_state();
    app.clock().schedule(hold, [shell, seen] {
      if (shell.overlay_state() == seen) shell.hide_recording_overlay();
    });
  } else {
    shell.hide_recording_overlay();
  }
  shell.set_tray_idle();
}

// Everything a delivery needs once the text is expanded and split.
struct PreparedDelivery {
  AppHandle app;
  DeliveryPorts ports;
  settings::AppSettings settings;
  std::vector<text::PasteSegment> segments;
  std::string joined;
  bool has_jumps = false;
  std::vector<std::int64_t> phrase_ids;
  std::uint64_t word_count = 0;
  Clock::TimePoint posted_at;
  PasteRequest request;  // its ownership of the overlay and its hold, until the delivery ended
};

// Reports the outcome of a delivery: the guard let go, the log and the
// event, usage, the overlay and the tray.
void report_delivery(PreparedDelivery& d, SyntheticInputGuard::Hold& guard, const Status& outcome) {
  const AppHandle& app = d.app;
  guard.release();
  if (outcome) {
    LOG_DEBUG(kActionsLogTarget, "Text pasted successfully in {}ms",
              std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().now() - d.posted_at).count());
    d.ports.usage->record_usage(app.clock().wall_now(), d.word_count, std::move(d.phrase_ids));
  } else {
    LOG_ERROR(kActionsLogTarget, "Failed to paste transcription: {}", outcome.error());
    (void)platform::emit(*app.platform().events, PasteErrorEvent{});
    d.ports.usage->record_usage(app.clock().wall_now(), d.word_count, {});
  }
  finish_overlay_and_tray(app, d.ports, d.request);
  d.request.held_while_delivering.reset();
}

constexpr auto kModifierPoll = std::chrono::milliseconds(10);

bool any_modifier_down(const AppHandle& app) {
  static constexpr std::uint16_t kModifiers[] = {0x10, 0x11, 0x12, 0x5B, 0x5C};
  auto& input = *app.platform().raw_input;
  return std::any_of(std::begin(kModifiers), std::end(kModifiers), [&](std::uint16_t k) { return input.key_down(k); });
}

// One delivery taken a step at a time: the waits between the steps (for the
// hotkey's modifiers, the paste delay and the restore delay of each clipboard
// paste, the pause before the auto-submit) are left to whoever runs it, so
// that no thread sleeps through them. The input-synthesis facility is held
// from a clipboard paste's first step to its last, and from before the
// auto-submit's pause to its keys.
class DeliveryRun {
 public:
  DeliveryRun(PreparedDelivery d, SyntheticInputGuard::Hold guard) : d_(std::move(d)), guard_(std::move(guard)) {}

  NextStep step() {
    const AppHandle& app = d_.app;
    const settings::AppSettings& settings = d_.settings;
    switch (stage_) {
      case Stage::Modifiers:
        // The hotkey's modifiers are usually let go a moment after its key,
        // and by then the text may be on its way: it waits for them, a while,
        // once for the whole delivery, before the facility is taken (live
        // typing and the other pastes need not stand still for the user's
        // hand). Held longer (a user who keeps Ctrl down), the keys go out
        // with them let go, which the key synthesis does on its own. The
        // script types nothing.
        if (settings.paste_method != PasteMethod::None && settings.paste_method != PasteMethod::ExternalScript) {
          if (!modifiers_deadline_) modifiers_deadline_ = app.clock().now() + kModifierWait;
          if (any_modifier_down(app)) {
            if (app.clock().now() < *modifiers_deadline_) {
              waited_for_modifiers_ = true;
              return kModifierPoll;
            }
            LOG_INFO(kClipboardLogTarget, "Modifier keys still held: the text goes out with them let go");
          } else if (waited_for_modifiers_) {
            LOG_DEBUG(kClipboardLogTarget, "Delivery: the hotkey's modifiers were let go after {}ms",
                      std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().now() + kModifierWait -
                                                                            *modifiers_deadline_)
                          .count());
          }
        }
        stage_ = Stage::Segments;
        [[fallthrough]];
      case Stage::Segments:
        if (auto wait = deliver_segments()) return wait;
        if (stage_ == Stage::Ended) return std::nullopt;
        stage_ = Stage::Submit;
        [[fallthrough]];
      case Stage::Submit:
        if (settings.paste_method != PasteMethod::None && settings.auto_submit && !d_.has_jumps) {
          if (!session_) {
            auto session = d_.ports.state->input_synthesis.lock();
            if (!session) return end(std::move(session).take_error());
            session_.emplace(std::move(session).value());
            return std::chrono::milliseconds(kAutoSubmitDelayMs);
          }
          Status sent = send_auto_submit(session_->keys(), settings.auto_submit_key);
          if (!sent) return end(std::move(sent));
          d_.ports.state->field_session.clear();
          session_.reset();
        }
        if (settings.clipboard_handling == settings::ClipboardHandling::CopyToClipboard) {
          if (auto copied = app.platform().clipboard->write_text(d_.joined); !copied)
            return end(make_error("Failed to copy to clipboard: {}", copied.error()));
        }
        return end({});
      case Stage::Ended: break;
    }
    return std::nullopt;
  }

 private:
  enum class Stage { Modifiers, Segments, Submit, Ended };

  bool pastes_by_clipboard() const {
    auto method = d_.settings.paste_method;
    return method == PasteMethod::CtrlV || method == PasteMethod::ShiftInsert || method == PasteMethod::CtrlShiftV;
  }

  // Delivers segments until a clipboard paste asks for a wait, a segment
  // fails (the run has then ended) or all are in.
  NextStep deliver_segments() {
    const AppHandle& app = d_.app;
    while (segment_ < d_.segments.size()) {
      const auto& step = d_.segments[segment_].step;
      if (const auto* direction = std::get_if<text::FieldJumpDirection>(&step)) {
        (void)field_jump(app, *d_.ports.state, *direction);
        ++segment_;
        continue;
      }
      const auto& text = std::get<std::string>(step);
      if (!pastes_by_clipboard()) {
        if (auto delivered = deliver_text(app, *d_.ports.state, d_.settings, text); !delivered)
          return end(std::move(delivered));
        ++segment_;
        continue;
      }
      if (!paste_) {
        auto session = d_.ports.state->input_synthesis.lock();
        if (!session) return end(std::move(session).take_error());
        session_.emplace(std::move(session).value());
        paste_.emplace(session_->keys(), app, text, d_.settings.paste_method, d_.settings.paste_delay_ms);
      }
      if (auto wait = paste_->next()) return wait;
      Status pasted = paste_->outcome();
      paste_.reset();
      session_.reset();
      if (!pasted) {
        d_.ports.state->field_session.clear();
        return end(std::move(pasted));
      }
      remember_paste_target(app, *d_.ports.state, text);
      ++segment_;
    }
    return std::nullopt;
  }

  NextStep end(Status outcome) {
    paste_.reset();
    session_.reset();
    stage_ = Stage::Ended;
    report_delivery(d_, guard_, outcome);
    return std::nullopt;
  }

  PreparedDelivery d_;
  SyntheticInputGuard::Hold guard_;
  Stage stage_ = Stage::Modifiers;
  std::optional<Clock::TimePoint> modifiers_deadline_;
  bool waited_for_modifiers_ = false;
  std::size_t segment_ = 0;
  // Declared before paste_, which uses its keys: destroyed after it.
  std::optional<InputSynthesis::Session> session_;
  std::optional<ClipboardPaste> paste_;  // of the segment being pasted
};

}  // namespace

// The deliveries, one after the other in the order they were posted: a later
// dictation must not overtake or interleave with an earlier one that still
// waits between its steps or whose script still runs. A delivery that finds
// none before it starts on the posting thread and goes on after each wait on
// the clock's timer (the blocking pool in the program), so the main thread
// never sleeps through a wait; a script delivery starts on the blocking pool,
// as the script may run for up to its time limit.
class Deliveries : public std::enable_shared_from_this<Deliveries> {
 public:
  // `step` takes the delivery's next steps (DeliveryRun::step).
  Task<void> post(const AppHandle& app, std::function<NextStep()> step, bool may_start_here) {
    auto [reply, receiver] = oneshot<Result<void>>();
    Queued queued{std::move(step), std::move(reply)};
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      start = !busy_;
      busy_ = true;
      if (!start) queue_.push_back(std::move(queued));
    }
    if (start) {
      if (may_start_here) {
        drive(app, std::make_shared<Queued>(std::move(queued)));
      } else {
        start_on_pool(app, std::move(queued));
      }
    }
    return Task<void>(std::move(receiver));
  }

 private:
  struct Queued {
    std::function<NextStep()> step;
    ReplySender<Result<void>> done;
  };

  void start_on_pool(const AppHandle& app, Queued queued) {
    std::function<void()> job = [self = shared_from_this(), app, q = std::make_shared<Queued>(std::move(queued))] {
      self->drive(app, q);
    };
    // Refused (the runtime is shutting down): the delivery goes on here.
    if (!app.runtime().post_blocking(job)) job();
  }

  // Takes steps until the run asks for a wait, then again when its timer is
  // due; a timer dropped unrun takes the run with it, whose paste then gives
  // the clipboard back.
  void drive(const AppHandle& app, std::shared_ptr<Queued> queued) {
    NextStep wait;
    auto take_steps = [&] { wait = queued->step(); };
    Result<void> outcome = detail::run_task<void>(take_steps);
    if (outcome && wait) {
      app.clock().schedule(*wait,
                           [self = shared_from_this(), app, queued]() mutable { self->drive(app, std::move(queued)); });
      return;
    }
    // The delivery's captures (the application handle among them) are gone
    // before anyone sees it ended.
    ReplySender<Result<void>> done = std::move(queued->done);
    queued.reset();
    done.send(std::move(outcome));
    std::optional<Queued> next;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        busy_ = false;
        return;
      }
      next.emplace(std::move(queue_.front()));
      queue_.pop_front();
    }
    start_on_pool(app, std::move(*next));
  }

  std::mutex mutex_;
  std::deque<Queued> queue_;  // guarded by mutex_
  bool busy_ = false;         // guarded by mutex_: a delivery is under way
};

std::shared_ptr<Deliveries> make_deliveries() { return std::make_shared<Deliveries>(); }

Status run_external_script(const AppHandle& app, const settings::AppSettings& settings, const std::string& text) {
  if (!settings.external_script_path || settings.external_script_path->empty())
    return Error{"External script path is not configured"};
  const std::string& path = *settings.external_script_path;
  LOG_INFO(kClipboardLogTarget, "Pasting via external script: {}", path);
  if (text.find('\0') != std::string::npos)
    return make_error("External script '{}' was not run: the text holds a NUL character and cannot be passed whole",
                      path);
  auto run = app.platform().launcher->run_program(path, {text}, kExternalScriptTimeLimit);
  if (!run) return make_error("Failed to execute external script '{}': {}", path, run.error());
  std::string err = script_output(run->standard_error, settings.log_content);
  std::string out = script_output(run->standard_output, settings.log_content);
  if (run->timed_out)
    return make_error("External script '{}' did not finish within {} s and was stopped. stderr: {}, stdout: {}", path,
                      kExternalScriptTimeLimit.count() / 1000, err, out);
  if (run->exit_code != 0) {
    std::string code = run->exit_code ? fmt::format("Some({})", *run->exit_code) : "None";
    return make_error("External script '{}' failed with exit code {}. stderr: {}, stdout: {}", path, code, err, out);
  }
  return {};
}

namespace {

Status send_submit_keys(platform::KeySynthesizer& keys, settings::AutoSubmitKey key) {
  struct Modifier {
    std::uint16_t vk;
    const char* press_error;
    const char* release_error;
  };
  std::optional<Modifier> modifier;
  if (key == settings::AutoSubmitKey::CtrlEnter)
    modifier = Modifier{keys::kControl, "Failed to press Control key: {}", "Failed to release Control key: {}"};
  else if (key == settings::AutoSubmitKey::CmdEnter)
    modifier = Modifier{keys::kLeftWin, "Failed to press Meta/Cmd key: {}", "Failed to release Meta/Cmd key: {}"};

  if (modifier) {
    if (auto pressed = keys.press(modifier->vk); !pressed)
      return Error{fmt::format(fmt::runtime(modifier->press_error), pressed.error())};
  }
  auto fail = [&](const char* message, const Status& status) -> Status {
    if (modifier) (void)keys.release(modifier->vk);
    return Error{fmt::format(fmt::runtime(message), status.error())};
  };
  if (auto pressed = keys.press(keys::kReturn); !pressed) return fail("Failed to press Return key: {}", pressed);
  if (auto released = keys.release(keys::kReturn); !released) return fail("Failed to release Return key: {}", released);
  if (modifier) {
    if (auto released = keys.release(modifier->vk); !released)
      return Error{fmt::format(fmt::runtime(modifier->release_error), released.error())};
  }
  return {};
}

}  // namespace

Status send_auto_submit(platform::KeySynthesizer& keys, settings::AutoSubmitKey key) {
  // A Ctrl the user still holds would make Enter Ctrl+Enter.
  return keys.with_modifiers_cleared([&] { return send_submit_keys(keys, key); });
}

Task<void> paste_transcription(const AppHandle& app, const DeliveryPorts& ports, const PasteRequest& request) {
  if (request.stop_generation && request.stop_generation() != request.generation_at_stop) {
    LOG_DEBUG(kActionsLogTarget, "Transcription operation cancelled before paste");
    if (owns_overlay_and_tray(request)) {
      ports.overlay_and_tray.hide_recording_overlay();
      ports.overlay_and_tray.set_tray_idle();
    }
    return finished_task();
  }

  DeliveryState& state = *ports.state;
  auto guard = hold_synthetic_input(app, state);
  auto settings = request.settings ? *request.settings : settings::get_settings(app);
  text::DeliveryPlan plan = request.plan;
  text::emit_phrase_inserted(app, state.phrase_notice, plan.pieces,
                             request.phrases ? *request.phrases : *ports.phrases());
  LOG_INFO(kClipboardLogTarget, "Using paste method: {}, delay: {}ms, field jumps: {}", variant_name(settings.paste_method),
           settings.paste_delay_ms, plan.has_jumps);

  PreparedDelivery prepared{app,
                            ports,
                            std::move(settings),
                            std::move(plan.segments),
                            std::move(plan.text),
                            plan.has_jumps,
                            std::move(plan.phrase_ids),
                            request.word_count,
                            request.posted_at,
                            request};
  const bool script = prepared.settings.paste_method == PasteMethod::ExternalScript;
  auto run = std::make_shared<DeliveryRun>(std::move(prepared), std::move(guard));
  return state.deliveries->post(
      app, [run] { return run->step(); }, !script);
}

}  // namespace murmex::delivery

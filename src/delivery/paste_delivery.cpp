#include "delivery/paste_delivery.h"

#include <deque>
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
#include "delivery/synthetic_input.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "platform/process_launcher.h"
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

// The hotkey's modifiers are usually let go a moment after its key, and by
// then the text may be on its way: it waits for them, a while. Held longer
// (a user who keeps Ctrl down), the keys go out with them let go, which the
// key synthesis does on its own.
void let_go_of_modifiers(const AppHandle& app) {
  if (!wait_for_modifiers_released(app))
    LOG_INFO(kClipboardLogTarget, "Modifier keys still held: the text goes out with them let go");
}

Status deliver_text(const AppHandle& app, const settings::AppSettings& settings, const std::string& text) {
  if (settings.paste_method == PasteMethod::ExternalScript) {
    // The facility must be there, as for every method, but the script types
    // nothing through it: holding it for as long as the script may run would
    // only stall live typing and the next paste.
    if (auto session = lock_input_synthesis(app); !session) return std::move(session).take_error();
    bool configured = settings.external_script_path && !settings.external_script_path->empty();
    auto ran = run_external_script(app, settings, text);
    // What the script did to the control is unknown to the model.
    if (ran || configured) clear_field_session(app);
    return ran;
  }
  auto session = lock_input_synthesis(app);
  if (!session) return std::move(session).take_error();
  switch (settings.paste_method) {
    case PasteMethod::CtrlV:
    case PasteMethod::ShiftInsert:
    case PasteMethod::CtrlShiftV:
      if (auto pasted = paste_via_clipboard(session->keys(), text, app, settings.paste_method, settings.paste_delay_ms);
          !pasted) {
        clear_field_session(app);
        return pasted;
      }
      remember_paste_target(app, text);
      return {};
    case PasteMethod::Direct:
      if (auto typed = session->keys().type_text(text); !typed) {
        clear_field_session(app);
        return make_error("Failed to send text directly: {}", typed.error());
      }
      remember_paste_target(app, text);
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

void finish_overlay_and_tray(const AppHandle& app, const PasteRequest& request) {
  if (!owns_overlay_and_tray(request)) return;
  auto shell = app.state().get<OverlayAndTray>();
  auto hold = app_state<text::PhraseNoticeState>(app)->take_overlay_hold(text::wall_clock_ms(app));
  if (shell && shell->hide_recording_overlay) {
    if (hold.count() > 0 && shell->overlay_state) {
      // The last phrase notice stays readable; a newer overlay state (the next
      // dictation) cancels the hide.
      std::uint64_t seen = shell->overlay_state();
      app.clock().schedule(hold, [shell, seen] {
        if (shell->overlay_state() == seen) shell->hide_recording_overlay();
      });
    } else {
      shell->hide_recording_overlay();
    }
  }
  if (shell && shell->set_tray_idle) shell->set_tray_idle();
}

void record_usage(const AppHandle& app, std::uint64_t word_count, std::vector<std::int64_t> phrase_ids) {
  if (auto usage = app.state().get<UsageRecorder>()) usage->record_usage(app.clock().wall_now(), word_count, std::move(phrase_ids));
}

// Everything a delivery needs once the text is expanded and split.
struct PreparedDelivery {
  AppHandle app;
  settings::AppSettings settings;
  std::vector<text::PasteSegment> segments;
  std::string joined;
  bool has_jumps = false;
  std::vector<std::int64_t> phrase_ids;
  std::uint64_t word_count = 0;
  Clock::TimePoint posted_at;
  PasteRequest request;  // its ownership of the overlay and its hold, until the delivery ended
};

// Delivers the segments, auto-submits, copies, and reports the outcome.
void finish_delivery(PreparedDelivery& d, SyntheticInputGuard::Hold& guard) {
  const AppHandle& app = d.app;
  const settings::AppSettings& settings = d.settings;
  Status outcome = [&]() -> Status {
    // Once for the whole delivery, before the facility is taken (live typing
    // and the other pastes need not stand still for the user's hand); the
    // script types nothing.
    if (settings.paste_method != PasteMethod::None && settings.paste_method != PasteMethod::ExternalScript)
      let_go_of_modifiers(app);
    for (const auto& segment : d.segments) {
      if (const auto* direction = std::get_if<text::FieldJumpDirection>(&segment.step)) {
        run_field_jump(app, *direction);
        continue;
      }
      if (auto delivered = deliver_text(app, settings, std::get<std::string>(segment.step)); !delivered)
        return delivered;
    }
    if (settings.paste_method != PasteMethod::None && settings.auto_submit && !d.has_jumps) {
      auto session = lock_input_synthesis(app);
      if (!session) return std::move(session).take_error();
      app.clock().sleep_for(std::chrono::milliseconds(kAutoSubmitDelayMs));
      if (auto sent = send_auto_submit(session->keys(), settings.auto_submit_key); !sent) return sent;
      clear_field_session(app);
    }
    if (settings.clipboard_handling == settings::ClipboardHandling::CopyToClipboard) {
      if (auto copied = app.platform().clipboard->write_text(d.joined); !copied)
        return make_error("Failed to copy to clipboard: {}", copied.error());
    }
    return {};
  }();

  guard.release();
  if (outcome) {
    LOG_DEBUG(kActionsLogTarget, "Text pasted successfully in {}ms",
              std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().now() - d.posted_at).count());
    record_usage(app, d.word_count, std::move(d.phrase_ids));
  } else {
    LOG_ERROR(kActionsLogTarget, "Failed to paste transcription: {}", outcome.error());
    (void)platform::emit(*app.platform().events, PasteErrorEvent{});
    record_usage(app, d.word_count, {});
  }
  finish_overlay_and_tray(app, d.request);
  d.request.held_while_delivering.reset();
}

// Deliveries through the external script, run one after the other in the
// order they were posted, on the blocking pool: the script may run for up to
// its time limit, which the main thread must not spend waiting, and a later
// dictation must not overtake an earlier one whose script is still running.
class ScriptDeliveries : public std::enable_shared_from_this<ScriptDeliveries> {
 public:
  Task<void> post(Runtime& runtime, std::function<void()> delivery) {
    auto [reply, receiver] = oneshot<Result<void>>();
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(Queued{std::move(delivery), std::move(reply)});
      start = !draining_;
      draining_ = true;
    }
    if (start) (void)runtime.spawn_blocking([self = shared_from_this()] { self->drain(); });
    return Task<void>(std::move(receiver));
  }

 private:
  struct Queued {
    std::function<void()> delivery;
    ReplySender<Result<void>> done;
  };

  void drain() {
    while (true) {
      Queued next;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          draining_ = false;
          return;
        }
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      Result<void> outcome = detail::run_task<void>(next.delivery);
      // The delivery's captures (the application handle among them) are gone
      // before anyone sees it ended.
      ReplySender<Result<void>> done = std::move(next.done);
      next = Queued{};
      done.send(std::move(outcome));
    }
  }

  std::mutex mutex_;
  std::deque<Queued> queue_;  // guarded by mutex_
  bool draining_ = false;     // guarded by mutex_: a drain task is queued or running
};

}  // namespace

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

Task<void> paste_transcription(const AppHandle& app, const PasteRequest& request) {
  if (request.stop_generation && request.stop_generation() != request.generation_at_stop) {
    LOG_DEBUG(kActionsLogTarget, "Transcription operation cancelled before paste");
    if (auto shell = app.state().get<OverlayAndTray>(); shell && owns_overlay_and_tray(request)) {
      if (shell->hide_recording_overlay) shell->hide_recording_overlay();
      if (shell->set_tray_idle) shell->set_tray_idle();
    }
    return finished_task();
  }

  auto guard = hold_synthetic_input(app);
  auto settings = request.settings ? *request.settings : settings::get_settings(app);
  text::DeliveryPlan plan = request.plan;
  text::emit_phrase_inserted(app, *app_state<text::PhraseNoticeState>(app), plan.pieces,
                             request.phrases ? *request.phrases : *current_phrases(app));
  LOG_INFO(kClipboardLogTarget, "Using paste method: {}, delay: {}ms, field jumps: {}", variant_name(settings.paste_method),
           settings.paste_delay_ms, plan.has_jumps);

  PreparedDelivery prepared{app,
                            std::move(settings),
                            std::move(plan.segments),
                            std::move(plan.text),
                            plan.has_jumps,
                            std::move(plan.phrase_ids),
                            request.word_count,
                            request.posted_at,
                            request};
  if (prepared.settings.paste_method != PasteMethod::ExternalScript) {
    finish_delivery(prepared, guard);
    return finished_task();
  }
  auto hold = std::make_shared<SyntheticInputGuard::Hold>(std::move(guard));
  return app_state<ScriptDeliveries>(app)->post(app.runtime(),
      [prepared = std::make_shared<PreparedDelivery>(std::move(prepared)), hold] { finish_delivery(*prepared, *hold); });
}

}  // namespace murmex::delivery

// Delivery of a 2,000-character dictation by each paste method on the
// simulated desktop, with the fixed waits of the methods taken out (the clock
// here lets every wait pass at once), beside a bare loop that only hands the
// same keys and clipboard writes to the simulated desktop. The difference is
// our own work per delivery: settings, expansion, segments, locking, the
// guard, the field session and the clipboard snapshot.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "app_context/app_handle.h"
#include "common/testing/test_files.h"
#include "delivery/paste_delivery.h"
#include "delivery/synthetic_input.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_window_focus.h"
#include "settings/settings_service.h"

namespace {

using namespace murmex;
using settings::PasteMethod;

// A clock on which every wait is over at once: time moves by the wait.
class InstantClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint(Duration(elapsed_.load())); }
  WallTime wall_now() const override { return WallTime(std::chrono::seconds(1'700'000'000)); }
  void sleep_for(Duration d) override { elapsed_ += d.count(); }
  TimerId schedule(Duration, std::function<void()>) override { return 0; }
  bool cancel(TimerId) override { return false; }

 private:
  std::atomic<std::int64_t> elapsed_{0};
};

std::string dictation() {
  std::string text;
  while (text.size() < 2000) text += "The patient reports mild pain in the left knee since Tuesday. ";
  text.resize(2000);
  text.back() = '.';
  return text;
}

struct Desktop {
  explicit Desktop(PasteMethod method) {
    desktop->set_data_root(scratch.path());
    windows->open_window(1);
    windows->set_foreground(1);
    windows->set_focused_control(1, 2);
    keyboard->attach_field(2, field);
    keyboard->set_window_focus(windows);
    launcher->script_program("/opt/paste", [](const auto&) { return platform::sim::ScriptedRun{}; });
    auto platform = platform::sim::make_platform(desktop);
    platform.window_focus = windows;
    platform.clipboard = clipboard;
    platform.launcher = launcher;
    platform.key_synthesis = keyboard;
    app = std::make_unique<AppHandle>(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
    delivery::initialize_input_synthesis(*app);
    (void)settings::update_settings(*app, [&](settings::AppSettings& s) {
      s.paste_method = method;
      s.external_script_path = "/opt/paste";
    });
    clipboard->set_text("what the user had");
  }
  test_support::ScratchDir scratch{"murmex-bench"};
  std::shared_ptr<InstantClock> clock = std::make_shared<InstantClock>();
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::SimWindowFocus> windows = std::make_shared<platform::sim::SimWindowFocus>();
  std::shared_ptr<platform::sim::SimClipboard> clipboard = std::make_shared<platform::sim::SimClipboard>();
  std::shared_ptr<platform::sim::SimProcessLauncher> launcher = std::make_shared<platform::sim::SimProcessLauncher>();
  std::shared_ptr<platform::sim::SimKeyboard> keyboard =
      std::make_shared<platform::sim::SimKeyboard>(clock, clipboard);
  std::shared_ptr<platform::sim::SimTextField> field = std::make_shared<platform::sim::SimTextField>();
  std::unique_ptr<AppHandle> app;
};

void BM_PasteTranscription(benchmark::State& state) {
  auto method = static_cast<PasteMethod>(state.range(0));
  Desktop d(method);
  const std::string text = dictation();
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  const delivery::PasteRequest request{.text = text,
                                       .posted_at = {},
                                       .stop_generation = [generation] { return generation->load(); },
                                       .word_count = 300};
  for (auto _ : state) {
    d.field->set_text("");
    d.keyboard->clear_log();
    auto paste = request;
    paste.posted_at = d.clock->now();
    (void)delivery::paste_transcription(*d.app, paste).wait();
  }
  if (method != PasteMethod::None && method != PasteMethod::ExternalScript && d.field->text() != text)
    state.SkipWithError("the text did not arrive");
  state.SetLabel(std::string(settings::to_name(method)));
}

// The same keys and clipboard writes, handed straight to the simulated desktop.
void BM_BareKeys(benchmark::State& state) {
  auto method = static_cast<PasteMethod>(state.range(0));
  Desktop d(method);
  const std::string text = dictation();
  namespace keys = platform::keys;
  for (auto _ : state) {
    d.field->set_text("");
    d.keyboard->clear_log();
    switch (method) {
      case PasteMethod::Direct:
        (void)d.keyboard->type_text(text);
        break;
      case PasteMethod::CtrlV:
      case PasteMethod::ShiftInsert:
      case PasteMethod::CtrlShiftV: {
        (void)d.clipboard->write_text(text);
        std::uint16_t modifier = method == PasteMethod::ShiftInsert ? keys::kShift : keys::kControl;
        (void)d.keyboard->press(modifier);
        if (method == PasteMethod::CtrlShiftV) (void)d.keyboard->press(keys::kShift);
        (void)d.keyboard->click(method == PasteMethod::ShiftInsert ? keys::kInsert : keys::letter('v'));
        if (method == PasteMethod::CtrlShiftV) (void)d.keyboard->release(keys::kShift);
        (void)d.keyboard->release(modifier);
        (void)d.clipboard->write_text("what the user had");
        break;
      }
      case PasteMethod::ExternalScript:
        (void)d.launcher->run_program("/opt/paste", {text}, std::chrono::seconds(10));
        break;
      case PasteMethod::None:
        break;
    }
  }
  state.SetLabel(std::string(settings::to_name(method)));
}

void methods(benchmark::internal::Benchmark* b) {
  for (auto m : {PasteMethod::CtrlV, PasteMethod::Direct, PasteMethod::None, PasteMethod::ShiftInsert,
                 PasteMethod::CtrlShiftV, PasteMethod::ExternalScript})
    b->Arg(static_cast<int>(m));
}

BENCHMARK(BM_PasteTranscription)->Apply(methods)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareKeys)->Apply(methods)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

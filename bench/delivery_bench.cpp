// Delivery of a 2,000-character dictation by each paste method, in the
// program as it is assembled at start-up, on the simulated desktop, with the
// fixed waits of the methods taken out (the flow's clock lets every wait pass
// at once), beside a bare loop that only hands the same keys and clipboard
// writes to the simulated desktop. The difference is our own work per
// delivery: settings, expansion, segments, locking, the guard, the field
// session, the clipboard snapshot, the usage count and the overlay reset.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "assembly/testing/dictation_flow.h"
#include "delivery/delivery_hooks.h"
#include "delivery/paste_delivery.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_process_launcher.h"
#include "settings/settings_service.h"
#include "text/delivery_plan.h"

namespace {

using namespace murmex;
using assembly::testing::DictationFlow;
using settings::PasteMethod;

std::string dictation() {
  std::string text;
  while (text.size() < 2000) text += "The patient reports mild pain in the left knee since Tuesday. ";
  text.resize(2000);
  text.back() = '.';
  return text;
}

// One program for the whole run; each benchmark chooses its paste method.
assembly::testing::FlowOptions bench_options() {
  assembly::testing::FlowOptions options;
  options.scratch_prefix = "murmex-bench";
  return options;
}

DictationFlow& flow() {
  static DictationFlow f(bench_options());
  return f;
}

DictationFlow& desktop_for(PasteMethod method) {
  DictationFlow& d = flow();
  d.launcher->script_program("/opt/paste", [](const auto&) { return platform::sim::ScriptedRun{}; });
  d.settings([&](settings::AppSettings& s) {
    s.paste_method = method;
    s.external_script_path = "/opt/paste";
  });
  d.clipboard->set_text("what the user had");
  return d;
}

void BM_PasteTranscription(benchmark::State& state) {
  auto method = static_cast<PasteMethod>(state.range(0));
  DictationFlow& d = desktop_for(method);
  const std::string text = dictation();
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto settings = settings::get_settings(*d.app);
  const auto ports = d.delivery;
  const auto phrases = ports->phrases();
  const delivery::PasteRequest request{.plan = text::plan_delivery(text, *phrases,
                                                                   {.field_auto_jump = settings.field_auto_jump,
                                                                    .trailing_space = settings.append_trailing_space}),
                                       .phrases = phrases,
                                       .posted_at = {},
                                       .stop_generation = [generation] { return generation->load(); },
                                       .word_count = 300};
  for (auto _ : state) {
    d.field->set_text("");
    d.keyboard->clear_log();
    d.shell->clear();
    auto paste = request;
    paste.posted_at = d.clock->now();
    (void)delivery::paste_transcription(*d.app, *ports, paste).wait();
  }
  if (method != PasteMethod::None && method != PasteMethod::ExternalScript && d.field->text() != text)
    state.SkipWithError("the text did not arrive");
  state.SetLabel(std::string(settings::to_name(method)));
}

// The same keys and clipboard writes, handed straight to the simulated desktop.
void BM_BareKeys(benchmark::State& state) {
  auto method = static_cast<PasteMethod>(state.range(0));
  DictationFlow& d = desktop_for(method);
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

// The low-level keyboard hook's own work per key event (every keystroke of
// the desktop waits for it) with 20 bindings registered: the modifier
// tracking, the blocking-table scan and the hand-off to the dispatcher.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/channel.h"
#include "shortcuts/hotkeys/hotkey.h"
#include "shortcuts/hotkeys/keyboard_listener.h"

namespace {

using namespace murmex;
using namespace murmex::shortcuts::hotkeys;

std::shared_ptr<BlockingTable> twenty_bindings() {
  auto table = std::make_shared<BlockingTable>();
  const char* keys[] = {"Ctrl+Space", "Ctrl+Shift+Space", "Ctrl+Shift+U", "Ctrl+Shift+E", "Ctrl+Shift+]",
                        "Ctrl+Shift+[", "Escape", "F9", "F10", "Alt+F1", "CtrlLeft+A", "OptRight+E",
                        "Ctrl+Shift", "Cmd+Space", "Ctrl+Alt+K", "Shift+F5", "Ctrl+MouseLeft", "MouseX1",
                        "Ctrl+Keypad5", "Ctrl+Alt+Delete"};
  for (const char* k : keys) table->hotkeys.push_back(parse_hotkey(k).value());
  return table;
}

// Ordinary typing: letters under no modifier, and a Ctrl+Space hotkey now and then.
void BM_HookPerKeyEvent(benchmark::State& state) {
  auto [tx, rx] = channel<KeyEvent>();
  ListenerHook hook(std::move(tx), twenty_bindings());
  const std::vector<platform::KeyInput> typing = {
      {0x48, 0, true}, {0x48, 0, false}, {0x45, 0, true}, {0x45, 0, false}, {0x4C, 0, true}, {0x4C, 0, false},
      {0xA2, 0, true}, {0x20, 0, true},  {0x20, 0, false}, {0xA2, 0, false}, {0x4F, 0, true}, {0x4F, 0, false},
  };
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hook.on_key(typing[i]));
    if (++i == typing.size()) {
      i = 0;
      // The dispatcher drains the channel in real life; keep memory flat.
      while (rx.try_recv().first) {
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HookPerKeyEvent);

}  // namespace

BENCHMARK_MAIN();

// Bringing the main window to the front, from wherever the user asks for it
// (tray, second launch, phrase-pack link, overlay, end of start-up). The main
// window is only ever hidden, never closed.
#pragma once

#include "app_context/app_handle.h"

namespace murmex {

// Unminimizes, shows and focuses the window "main"; when it was hidden, the
// pages hear "main-window-opened". Each failing step is logged and the rest
// still run; nothing is reported to the caller.
void show_main_window(const AppHandle& app);

}  // namespace murmex

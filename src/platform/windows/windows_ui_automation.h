// The accessibility tree on Windows: UI Automation's client through COM. A
// session joins the calling thread to the multithreaded apartment (the
// accessibility worker pumps no messages, so it cannot be a single-threaded
// one), makes the automation object there and bounds its cross-process calls
// with the connection and transaction timeouts where the system offers them.
// A call that hangs past them anyway is the worker's to abandon.
#pragma once

#include <functional>

#include "platform/ui_automation.h"
#include "platform/windows/uia_client.h"

namespace murmex::platform::windows {

class WindowsUiAutomation final : public UiAutomation {
 public:
  // Makes the automation object on the session's thread (after the thread
  // joined the apartment); by default the system's, the newer class first.
  using Factory = std::function<HRESULT(uia::Automation** made)>;
  explicit WindowsUiAutomation(Factory factory = {});

  Result<std::unique_ptr<UiaSession>> open_session(std::uint32_t call_timeout_ms) override;

 private:
  Factory factory_;
};

// The system's automation object: CUIAutomation8, else CUIAutomation.
HRESULT create_system_automation(uia::Automation** made);

}  // namespace murmex::platform::windows

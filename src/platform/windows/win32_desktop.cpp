#include "platform/windows/win32_desktop.h"

#include "common/json_text.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {

Status Win32EventLoop::send_log_line(std::string_view message, int level) {
  std::string payload;
  json::ObjectWriter writer(payload);
  writer.integer("level", level);
  writer.string("message", message);
  writer.finish();
  return windows_->emit_named("log://log", EventTarget::all_windows(), std::move(payload));
}

Status Win32PageRelay::relay(std::string_view event, const EventTarget& target, std::string payload_json) {
  // The page script hands any name to the listeners that asked for it.
  return windows_->emit_named(event, target, std::move(payload_json));
}

namespace {

UINT box_icon(MessageKind kind, bool question) {
  switch (kind) {
    case MessageKind::Warning: return MB_ICONWARNING;
    case MessageKind::Error: return MB_ICONERROR;
    case MessageKind::Info: break;
  }
  return question ? MB_ICONQUESTION : MB_ICONINFORMATION;
}

Result<int> show_box(MainThread& main, const MessageBoxRecord& box, bool two_buttons) {
  const std::wstring title = to_wide(box.title);
  const std::wstring message = to_wide(box.message);
  const UINT style = (two_buttons ? MB_OKCANCEL : MB_OK) | box_icon(box.kind, two_buttons) | MB_TOPMOST |
                     MB_SETFOREGROUND | MB_TASKMODAL;
  auto answer = main.call<int>([&] { return MessageBoxW(nullptr, message.c_str(), title.c_str(), style); });
  if (!answer) return make_error("the program ended before the message box was answered");
  if (*answer == 0) return make_error("the system could not show the message box");
  return *answer;
}

}  // namespace

Result<bool> Win32MessageBoxes::confirm(const MessageBoxRecord& box) {
  auto answer = show_box(*main_, box, true);
  if (!answer) return std::move(answer).take_error();
  return *answer == IDOK;
}

Status Win32MessageBoxes::show(const MessageBoxRecord& box) {
  auto answer = show_box(*main_, box, false);
  if (!answer) return std::move(answer).take_error();
  return {};
}

}  // namespace murmex::platform::windows

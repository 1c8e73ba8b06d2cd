#include "platform/linux/desktop/gtk_message_dialog.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <gtk/gtk.h>

namespace murmex::platform::linux_desktop {

namespace {

// Shared by the waiting caller, the job that shows the box and the box's
// signal handler, whichever goes last.
struct Waiter {
  std::mutex mutex;
  std::condition_variable settled;
  std::optional<int> response;
  bool shown = false;
  bool dropped = false;  // the job that would show the box never ran

  void settle(int answer) {
    std::lock_guard lock(mutex);
    response = answer;
    settled.notify_all();
  }
};

// Ends the wait when the job is dropped unrun: the box will never be shown.
struct DropGuard {
  std::shared_ptr<Waiter> waiter;
  ~DropGuard() {
    std::lock_guard lock(waiter->mutex);
    if (waiter->shown) return;
    waiter->dropped = true;
    waiter->settled.notify_all();
  }
};

GtkMessageType message_type(MessageKind kind, bool question) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
}

// The page's own text is shown as it is, underscores included; the system's
// labels keep their keyboard mnemonics.
void add_button(GtkDialog* dialog, const std::optional<std::string>& label, const char* system_label, int response) {
  if (!label) {
    gtk_dialog_add_button(dialog, system_label, response);
    return;
  }
  GtkWidget* button = gtk_button_new_with_label(label->c_str());
  gtk_widget_set_can_default(button, TRUE);
  gtk_widget_show(button);
  gtk_dialog_add_action_widget(dialog, button, response);
}

void show_box(const MessageBox& box, bool two_buttons, const std::shared_ptr<Waiter>& waiter) {
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(box.kind, two_buttons),
                                             GTK_BUTTONS_NONE, "%s", box.message.c_str());
  GtkDialog* dialog = GTK_DIALOG(widget);
  gtk_window_set_title(GTK_WINDOW(widget), box.title.c_str());
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
  // Above the program's own windows, the always-on-top overlay included.
  gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
  if (two_buttons) add_button(dialog, box.no_label, "_Cancel", GTK_RESPONSE_NO);
  add_button(dialog, box.yes_label, "_OK", GTK_RESPONSE_YES);
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_YES);
  // Closing the box by its frame or Escape answers GTK_RESPONSE_DELETE_EVENT.
  g_signal_connect_data(
      widget, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
        (*static_cast<std::shared_ptr<Waiter>*>(data))->settle(response);
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      new std::shared_ptr<Waiter>(waiter),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Waiter>*>(data); }, GConnectFlags{});
  {
    std::lock_guard lock(waiter->mutex);
    waiter->shown = true;
  }
  gtk_window_present(GTK_WINDOW(widget));
}

}  // namespace

Result<bool> GtkMessageBoxes::answer(const MessageBox& box, bool two_buttons) {
  if (main_->is_current()) return make_error("a message box cannot wait for its answer on the main thread");
  auto waiter = std::make_shared<Waiter>();
  std::shared_ptr<DropGuard> guard(new DropGuard{waiter});  // no temporary to end the wait early
  auto posted = main_->post([guard, box, two_buttons] { show_box(box, two_buttons, guard->waiter); });
  guard.reset();
  if (!posted) return std::move(posted).take_error();
  std::unique_lock lock(waiter->mutex);
  // A box still open when the program ends is never answered; the exit ends the wait.
  while (!waiter->response && !waiter->dropped) {
    if (main_->exit_requested()) break;
    waiter->settled.wait_for(lock, std::chrono::milliseconds(200));
  }
  if (!waiter->response) return make_error("the program ended before the message box was answered");
  return *waiter->response == GTK_RESPONSE_YES;
}

Result<bool> GtkMessageBoxes::confirm(const MessageBox& box) { return answer(box, true); }

Status GtkMessageBoxes::show(const MessageBox& box) {
  auto closed = answer(box, false);
  if (!closed) return std::move(closed).take_error();
  return {};
}

}  // namespace murmex::platform::linux_desktop

#include "platform/linux/x11/x11_clipboard.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "common/unicode.h"
#include "platform/linux/x11/x11_headers.h"

namespace murmex::platform::x11 {
namespace {

struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;  // 32-bit items as 4 bytes each in this machine's order
};

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  for (unsigned char c : latin1) unicode::append_utf8(out, c);
  return out;
}

// Characters beyond Latin-1 become '?', as STRING cannot hold them.
std::string utf8_to_latin1(std::string_view utf8) {
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = unicode::next_code_point(utf8, pos);
    out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  }
  return out;
}

enum class Refusal { Answered, NoAnswer, Refused };

}  // namespace

struct X11Clipboard::State {
  ConnectionThread* thread = nullptr;
  Display* d = nullptr;
  Window window = None;
  Atom clipboard, targets, multiple, timestamp, incr, utf8, string, text, compound, mime_utf8, mime_plain, property,
      time_property, save_targets, delete_atom, insert_selection, insert_property;
  std::size_t max_chunk = 0;

  std::optional<ClipboardContents> owned;
  Time owned_since = CurrentTime;

  std::optional<XSelectionEvent> notify;
  bool chunk_ready = false;
  std::optional<Time> probe_time;

  struct Outgoing {
    Window requestor;
    Atom property;
    Atom type;
    std::string data;
    std::size_t offset = 0;
  };
  std::vector<Outgoing> outgoing;

  void init(X11Display& display) {
    d = display.get();
    auto atom = [&](const char* name) { return display.atom(name); };
    clipboard = atom("CLIPBOARD");
    targets = atom("TARGETS");
    multiple = atom("MULTIPLE");
    timestamp = atom("TIMESTAMP");
    incr = atom("INCR");
    utf8 = atom("UTF8_STRING");
    string = XA_STRING;
    text = atom("TEXT");
    compound = atom("COMPOUND_TEXT");
    mime_utf8 = atom("text/plain;charset=utf-8");
    mime_plain = atom("text/plain");
    property = atom("MURMEX_SELECTION");
    time_property = atom("MURMEX_TIME");
    save_targets = atom("SAVE_TARGETS");
    delete_atom = atom("DELETE");
    insert_selection = atom("INSERT_SELECTION");
    insert_property = atom("INSERT_PROPERTY");
    window = XCreateSimpleWindow(d, display.root(), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, window, PropertyChangeMask);
    long max_request = XExtendedMaxRequestSize(d);
    if (max_request == 0) max_request = XMaxRequestSize(d);
    max_chunk = std::min<std::size_t>(static_cast<std::size_t>(max_request) * 4 - 1024, 256 * 1024);
  }

  std::string name_of(Atom atom) const { return thread->display().atom_name(atom); }

  bool is_text_target(Atom target) const {
    return target == utf8 || target == string || target == text || target == mime_utf8 || target == mime_plain;
  }

  const ClipboardContents::Format* owned_format(std::string_view name) const {
    if (!owned) return nullptr;
    for (const auto& f : owned->formats)
      if (f.name == name) return &f;
    return nullptr;
  }

  // ---- waiting for the server ------------------------------------------------

  template <typename Done>
  bool wait_until(Done done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      thread->handle_events(left);
    }
    return true;
  }

  // A server time stamp for taking the selection (the conventions forbid
  // CurrentTime there): the time of a change to a property of our own window.
  Time server_time() {
    probe_time.reset();
    // A change that changes something: an empty append may make no event.
    const unsigned char stamp = 't';
    XChangeProperty(d, window, time_property, XA_STRING, 8, PropModeReplace, &stamp, 1);
    XFlush(d);
    wait_until([&] { return probe_time.has_value(); }, std::chrono::steady_clock::now() + kOwnerLimit);
    return probe_time.value_or(CurrentTime);
  }

  Result<Property> read_property(Window from, Atom name) {
    Property out;
    long offset = 0;
    for (;;) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, from, name, offset, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                             &data) != Success) {
        return make_error("cannot read the clipboard's data");
      }
      out.type = type;
      out.format = format;
      std::size_t protocol_bytes = 0;
      if (format == 8) {
        out.bytes.append(reinterpret_cast<const char*>(data), count);
        protocol_bytes = count;
      } else if (format == 16) {
        const auto* items = reinterpret_cast<const short*>(data);
        for (unsigned long i = 0; i < count; ++i) {
          const auto v = static_cast<std::uint16_t>(items[i]);
          out.bytes.append(reinterpret_cast<const char*>(&v), 2);
        }
        protocol_bytes = count * 2;
      } else if (format == 32) {
        const auto* items = reinterpret_cast<const long*>(data);  // Xlib widens 32-bit items to long
        for (unsigned long i = 0; i < count; ++i) {
          const auto v = static_cast<std::uint32_t>(items[i]);
          out.bytes.append(reinterpret_cast<const char*>(&v), 4);
        }
        protocol_bytes = count * 4;
      }
      if (data) XFree(data);
      if (after == 0 || protocol_bytes == 0) break;
      offset += static_cast<long>(protocol_bytes / 4);
    }
    return out;
  }

  // Asks the owner for `target`. `refusal` says why nothing came.
  Result<Property> convert(Atom target, Refusal& refusal) {
    refusal = Refusal::Answered;
    XDeleteProperty(d, window, property);
    notify.reset();
    XConvertSelection(d, clipboard, target, property, window, CurrentTime);
    XFlush(d);
    if (!wait_until([&] { return notify.has_value(); }, std::chrono::steady_clock::now() + kOwnerLimit)) {
      refusal = Refusal::NoAnswer;
      return make_error("the clipboard's owner did not answer within {} ms",
                        std::chrono::duration_cast<std::chrono::milliseconds>(kOwnerLimit).count());
    }
    if (notify->property == None) {
      refusal = Refusal::Refused;
      return make_error("the clipboard's owner has no {}", name_of(target));
    }
    auto first = read_property(window, property);
    if (!first) return first;
    if (first->type != incr) {
      XDeleteProperty(d, window, property);
      return first;
    }
    // Large data comes in pieces: each deletion of ours asks for the next,
    // an empty piece ends it.
    Property whole;
    whole.format = 8;
    for (bool started = false;; started = true) {
      chunk_ready = false;
      XDeleteProperty(d, window, property);
      XFlush(d);
      if (!wait_until([&] { return chunk_ready; }, std::chrono::steady_clock::now() + kOwnerLimit)) {
        refusal = Refusal::NoAnswer;
        return make_error("the clipboard's owner stopped sending its data");
      }
      auto piece = read_property(window, property);
      if (!piece) return piece;
      if (!started) whole.type = piece->type;
      if (piece->bytes.empty()) {
        XDeleteProperty(d, window, property);
        return whole;
      }
      whole.format = piece->format;
      whole.bytes += piece->bytes;
    }
  }

  Window owner() const { return XGetSelectionOwner(d, clipboard); }

  // ---- reading -----------------------------------------------------------------

  Result<std::string> read_text() {
    if (owned) {
      if (auto* f = owned_format(kClipboardTextFormat)) return f->bytes;
      return make_error("the clipboard holds no text");
    }
    if (owner() == None) return make_error("the clipboard holds no text: it is empty");
    Refusal refusal = Refusal::Answered;
    for (Atom target : {utf8, mime_utf8, string}) {
      auto got = convert(target, refusal);
      if (got && got->format == 8) return target == string ? latin1_to_utf8(got->bytes) : got->bytes;
      if (refusal == Refusal::NoAnswer) return std::move(got).take_error();
    }
    return make_error("the clipboard holds no text");
  }

  Result<ClipboardContents> snapshot() {
    if (owned) return *owned;
    if (owner() == None) return ClipboardContents{};
    ClipboardContents out;
    Refusal refusal = Refusal::Answered;
    std::vector<Atom> offered;
    if (auto list = convert(targets, refusal); list) {
      for (std::size_t i = 0; i + 4 <= list->bytes.size(); i += 4) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, list->bytes.data() + i, 4);
        if (std::find(offered.begin(), offered.end(), atom) == offered.end()) offered.push_back(atom);
      }
    } else if (refusal == Refusal::NoAnswer) {
      return std::move(list).take_error();
    }
    auto offers = [&](Atom a) { return offered.empty() || std::find(offered.begin(), offered.end(), a) != offered.end(); };
    // The text, once, from the best of its forms.
    for (Atom target : {utf8, mime_utf8, string}) {
      if (!offers(target)) continue;
      auto got = convert(target, refusal);
      if (got && got->format == 8) {
        out.formats.push_back({std::string(kClipboardTextFormat), target == string ? latin1_to_utf8(got->bytes) : got->bytes});
        break;
      }
      if (refusal == Refusal::NoAnswer) return std::move(got).take_error();
    }
    const std::set<Atom> skip = {targets,  multiple,     timestamp,    save_targets, delete_atom, insert_selection,
                                 insert_property, utf8, string, text, compound, mime_utf8, mime_plain};
    for (Atom target : offered) {
      if (skip.contains(target)) continue;
      const std::string name = name_of(target);
      if (name.empty() || name.starts_with("text/plain;charset=")) continue;  // more forms of the same text
      auto got = convert(target, refusal);
      if (got) {
        if (got->format == 8) out.formats.push_back({name, std::move(got->bytes)});
      } else if (refusal == Refusal::NoAnswer) {
        return std::move(got).take_error();
      }
    }
    return out;
  }

  // ---- owning ------------------------------------------------------------------

  Status restore(const ClipboardContents& contents) {
    const Time now = server_time();
    if (contents.formats.empty()) {
      owned.reset();
      XSetSelectionOwner(d, clipboard, None, now);
      XSync(d, False);
      return {};
    }
    owned = contents;
    owned_since = now;
    XSetSelectionOwner(d, clipboard, window, now);
    if (owner() != window) {
      owned.reset();
      return make_error("the X server did not give the clipboard to this program");
    }
    return {};
  }

  void put(Window requestor, Atom to, Atom type, const std::string& bytes) {
    if (bytes.size() > max_chunk) {
      XSelectInput(d, requestor, PropertyChangeMask);
      const long size = static_cast<long>(bytes.size());
      XChangeProperty(d, requestor, to, incr, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
      outgoing.push_back({requestor, to, type, bytes, 0});
      return;
    }
    XChangeProperty(d, requestor, to, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  }

  bool answer(Window requestor, Atom target, Atom to) {
    const auto* text_format = owned_format(kClipboardTextFormat);
    if (target == targets) {
      std::vector<long> list = {static_cast<long>(targets), static_cast<long>(timestamp)};
      if (text_format) {
        for (Atom a : {utf8, mime_utf8, mime_plain, text, string}) list.push_back(static_cast<long>(a));
      }
      for (const auto& f : owned->formats) {
        if (f.name != kClipboardTextFormat) list.push_back(static_cast<long>(XInternAtom(d, f.name.c_str(), False)));
      }
      XChangeProperty(d, requestor, to, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(list.data()),
                      static_cast<int>(list.size()));
      return true;
    }
    if (target == timestamp) {
      const long time = static_cast<long>(owned_since);
      XChangeProperty(d, requestor, to, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&time), 1);
      return true;
    }
    if (is_text_target(target)) {
      if (!text_format) return false;
      if (target == string) {
        put(requestor, to, string, utf8_to_latin1(text_format->bytes));
      } else {
        put(requestor, to, target == text ? utf8 : target, text_format->bytes);
      }
      return true;
    }
    if (const auto* f = owned_format(name_of(target))) {
      put(requestor, to, target, f->bytes);
      return true;
    }
    return false;
  }

  void serve(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Old clients name no property: the target is then the property.
    const Atom to = request.property == None ? request.target : request.property;
    if (request.selection == clipboard && owned && (request.time == CurrentTime || request.time >= owned_since) &&
        answer(request.requestor, request.target, to)) {
      reply.property = to;
    }
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
  }

  void next_piece(Window requestor, Atom deleted) {
    for (auto it = outgoing.begin(); it != outgoing.end(); ++it) {
      if (it->requestor != requestor || it->property != deleted) continue;
      const std::size_t size = std::min(max_chunk, it->data.size() - it->offset);
      XChangeProperty(d, requestor, deleted, it->type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(it->data.data() + it->offset), static_cast<int>(size));
      it->offset += size;
      if (size == 0) outgoing.erase(it);
      XFlush(d);
      return;
    }
  }

  void on_event(XEvent& event) {
    switch (event.type) {
      case SelectionRequest: serve(event.xselectionrequest); break;
      case SelectionClear:
        if (event.xselectionclear.selection == clipboard) owned.reset();
        break;
      case SelectionNotify:
        if (event.xselection.requestor == window) notify = event.xselection;
        break;
      case PropertyNotify: {
        const XPropertyEvent& p = event.xproperty;
        if (p.window == window) {
          if (p.atom == property && p.state == PropertyNewValue) chunk_ready = true;
          if (p.atom == time_property) probe_time = p.time;
        } else if (p.state == PropertyDelete) {
          next_piece(p.window, p.atom);
        }
        break;
      }
      default: break;
    }
  }
};

Result<std::shared_ptr<X11Clipboard>> X11Clipboard::open(const std::string& display) {
  auto connection = X11Display::open(display);
  if (!connection) return std::move(connection).take_error();
  auto state = std::make_unique<State>();
  state->init(**connection);
  XSync(state->d, False);
  auto* s = state.get();
  auto thread = std::make_unique<ConnectionThread>(std::move(connection).value(), [s](XEvent& e) { s->on_event(e); });
  state->thread = thread.get();
  if (auto started = thread->start("murmex-x11-clipboard"); !started) return std::move(started).take_error();
  return std::shared_ptr<X11Clipboard>(new X11Clipboard(std::move(state), std::move(thread)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<State> state, std::unique_ptr<ConnectionThread> thread)
    : state_(std::move(state)), thread_(std::move(thread)) {}

X11Clipboard::~X11Clipboard() {
  thread_->stop([s = state_.get()] { XDestroyWindow(s->d, s->window); });
}

Result<std::string> X11Clipboard::read_text() {
  return thread_->call<std::string>([this]() -> Result<std::string> { return state_->read_text(); });
}

Status X11Clipboard::write_text(std::string_view text) { return restore(clipboard_text(text)); }

Result<ClipboardContents> X11Clipboard::snapshot() {
  return thread_->call<ClipboardContents>([this]() -> Result<ClipboardContents> { return state_->snapshot(); });
}

Status X11Clipboard::restore(const ClipboardContents& contents) {
  return thread_->call<void>([this, &contents]() -> Status { return state_->restore(contents); });
}

}  // namespace murmex::platform::x11

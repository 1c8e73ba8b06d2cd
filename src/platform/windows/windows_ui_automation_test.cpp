// UI Automation two ways: the system's automation object on an edit control
// of the test's (what the system serves of it), and stand-ins for the
// system's objects where it serves too little or must misbehave on purpose
// (a text field with its ranges, failing calls, a call that hangs).
#include "platform/windows/windows_ui_automation.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/testing/desktop_input.h"
#include "platform/windows/testing/other_windows.h"

namespace murmex::platform::windows {
namespace {

using namespace std::chrono_literals;
using uia::Ref;

// Stand-in objects alive, so a test sees every reference given back.
std::atomic<int> g_uia_fakes_alive{0};

// The reference counting and interface look-up every stand-in shares.
template <typename Interface>
class Fake : public Interface {
 public:
  explicit Fake(std::vector<IID> answers) : answers_(std::move(answers)) { ++g_uia_fakes_alive; }
  virtual ~Fake() { --g_uia_fakes_alive; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || std::find(answers_.begin(), answers_.end(), iid) != answers_.end()) {
      this->AddRef();
      *out = this;
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<IID> answers_;
  std::atomic<ULONG> refs_{1};
};

// A text field: its text and selection, in UTF-16 units.
struct FieldState {
  std::wstring text;
  int anchor = 0;
  int caret = 0;
  bool offers_pattern2 = true;
  HRESULT focus_result = S_OK;
  HRESULT pattern_result = S_OK;
  std::vector<std::pair<std::wstring, int>> finds;  // (needle, backward + 2 * ignore_case)
};

class FakeRange final : public Fake<uia::TextRange> {
 public:
  FakeRange(std::shared_ptr<FieldState> field, int start, int end)
      : Fake({uia::kIidTextRange}), field_(std::move(field)), start_(start), end_(end) {}

  HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case, uia::TextRange** found) override {
    const std::wstring needle(text, SysStringLen(text));
    field_->finds.emplace_back(needle, (backward ? 1 : 0) + (ignore_case ? 2 : 0));
    std::wstring within = field_->text.substr(start_, end_ - start_);
    std::wstring sought = needle;
    if (ignore_case) {
      CharLowerBuffW(within.data(), static_cast<DWORD>(within.size()));
      CharLowerBuffW(sought.data(), static_cast<DWORD>(sought.size()));
    }
    const auto at = backward ? within.rfind(sought) : within.find(sought);
    *found = at == std::wstring_view::npos
                 ? nullptr
                 : new FakeRange(field_, start_ + static_cast<int>(at), start_ + static_cast<int>(at + needle.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) override {
    const int length = max_length < 0 ? end_ - start_ : std::min(max_length, end_ - start_);
    *text = SysAllocStringLen(field_->text.data() + start_, static_cast<UINT>(length));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveEndpointByRange(int endpoint, uia::TextRange* other, int other_endpoint) override {
    auto* theirs = static_cast<FakeRange*>(other);
    const int to = other_endpoint == uia::kEndpointStart ? theirs->start_ : theirs->end_;
    if (endpoint == uia::kEndpointStart) {
      start_ = to;
      end_ = std::max(end_, to);
    } else {
      end_ = to;
      start_ = std::min(start_, to);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Select() override {
    field_->anchor = start_;
    field_->caret = end_;
    return S_OK;
  }

 private:
  std::shared_ptr<FieldState> field_;
  int start_;
  int end_;
};

class FakeRangeArray final : public Fake<uia::TextRangeArray> {
 public:
  explicit FakeRangeArray(std::vector<uia::TextRange*> ranges) : Fake({uia::kIidTextRangeArray}), ranges_(ranges) {}
  ~FakeRangeArray() override {
    for (auto* range : ranges_) range->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Length(int* length) override {
    *length = static_cast<int>(ranges_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetElement(int index, uia::TextRange** range) override {
    ranges_[index]->AddRef();
    *range = ranges_[index];
    return S_OK;
  }

 private:
  std::vector<uia::TextRange*> ranges_;
};

class FakePattern final : public Fake<uia::TextPattern2> {
 public:
  explicit FakePattern(std::shared_ptr<FieldState> field)
      : Fake({uia::kIidTextPattern, uia::kIidTextPattern2}), field_(std::move(field)) {}
  HRESULT STDMETHODCALLTYPE GetSelection(uia::TextRangeArray** ranges) override {
    std::vector<uia::TextRange*> selected;
    const int lo = std::min(field_->anchor, field_->caret);
    const int hi = std::max(field_->anchor, field_->caret);
    if (lo != hi) selected.push_back(new FakeRange(field_, lo, hi));
    *ranges = new FakeRangeArray(selected);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentRange(uia::TextRange** range) override {
    *range = new FakeRange(field_, 0, static_cast<int>(field_->text.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCaretRange(BOOL* active, uia::TextRange** range) override {
    *active = TRUE;
    *range = new FakeRange(field_, field_->caret, field_->caret);
    return S_OK;
  }

 private:
  std::shared_ptr<FieldState> field_;
};

class FakeElement final : public Fake<uia::Element> {
 public:
  explicit FakeElement(std::shared_ptr<FieldState> field) : Fake({uia::kIidElement}), field_(std::move(field)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern, REFIID iid, void** out) override {
    *out = nullptr;
    if (FAILED(field_->pattern_result)) return field_->pattern_result;
    const bool offered = pattern == uia::kTextPatternId || (pattern == uia::kTextPattern2Id && field_->offers_pattern2);
    if (!offered) return S_OK;  // the system's answer for a pattern the element lacks
    Ref<FakePattern> made(new FakePattern(field_));
    return made->QueryInterface(iid, out);
  }

 private:
  std::shared_ptr<FieldState> field_;
};

// The automation object; its GetFocusedElement waits at the gate while the
// gate is shut.
class FakeAutomation final : public Fake<uia::Automation2> {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool shut = false;
    int waiting = 0;
  };
  FakeAutomation(std::shared_ptr<FieldState> field, std::shared_ptr<Gate> gate, bool bounded)
      : Fake(bounded ? std::vector<IID>{uia::kIidAutomation, uia::kIidAutomation2}
                     : std::vector<IID>{uia::kIidAutomation}),
        field_(std::move(field)),
        gate_(std::move(gate)) {}

  HRESULT STDMETHODCALLTYPE GetFocusedElement(uia::Element** element) override {
    {
      std::unique_lock lock(gate_->mutex);
      ++gate_->waiting;
      gate_->changed.notify_all();
      gate_->changed.wait(lock, [&] { return !gate_->shut; });
      --gate_->waiting;
    }
    *element = nullptr;
    if (FAILED(field_->focus_result)) return field_->focus_result;
    if (!field_->text.empty()) *element = new FakeElement(field_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD ms) override {
    connection_ms = ms;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD ms) override {
    transaction_ms = ms;
    return S_OK;
  }

  static inline std::atomic<DWORD> connection_ms{0};
  static inline std::atomic<DWORD> transaction_ms{0};

 private:
  std::shared_ptr<FieldState> field_;
  std::shared_ptr<Gate> gate_;
};

WindowsUiAutomation fake_automation(
    std::shared_ptr<FieldState> field,
    std::shared_ptr<FakeAutomation::Gate> gate = std::make_shared<FakeAutomation::Gate>(), bool bounded = true) {
  return WindowsUiAutomation([field, gate, bounded](uia::Automation** made) {
    *made = new FakeAutomation(field, gate, bounded);
    return S_OK;
  });
}

// Runs `body` on a thread of its own, as the accessibility worker runs its calls.
template <typename Body>
void on_worker(Body body) {
  std::thread worker(body);
  worker.join();
}

std::u16string text_of(UiaTextRange& range) { return range.get_text(-1).value(); }

// The reads and moves the field commands make, through to the field's own
// objects: UTF-16 text (a character outside the basic plane included)
// whole and cut, the caret, searches both ways, endpoints moved between
// ranges, and a selection made and read back.
TEST(WindowsUiAutomationTest, ReadsSearchesAndSelectsThroughTheTextPatterns) {
  auto field = std::make_shared<FieldState>();
  field->text = L"Dear [name], \U0001D11E [date] end";
  field->caret = 11;  // after "[name]"
  field->anchor = 11;
  auto automation = fake_automation(field);
  on_worker([&] {
    auto session = automation.open_session(1000);
    ASSERT_TRUE(session) << session.error();
    auto element = std::move((*session)->focused_element()).value();
    ASSERT_NE(element, nullptr);
    auto pattern = std::move(element->text_pattern()).value();
    auto pattern2 = std::move(element->text_pattern2()).value();
    ASSERT_NE(pattern, nullptr);
    ASSERT_NE(pattern2, nullptr);

    auto document = std::move(pattern->document_range()).value();
    EXPECT_EQ(text_of(*document), u"Dear [name], \U0001D11E [date] end");
    EXPECT_EQ(document->get_text(4).value(), u"Dear");
    EXPECT_TRUE(pattern->selection().value().empty());  // a bare caret shows as none here

    auto caret = std::move(pattern2->caret_range()).value();
    ASSERT_NE(caret, nullptr);
    auto before = std::move(pattern->document_range()).value();
    ASSERT_TRUE(before->move_endpoint_by_range(RangeEndpoint::End, *caret, RangeEndpoint::Start));
    EXPECT_EQ(text_of(*before), u"Dear [name]");
    auto after = std::move(pattern->document_range()).value();
    ASSERT_TRUE(after->move_endpoint_by_range(RangeEndpoint::Start, *caret, RangeEndpoint::End));
    EXPECT_EQ(text_of(*after), u", \U0001D11E [date] end");

    auto open_before = std::move(before->find_text(u"[", true, false)).value();
    ASSERT_NE(open_before, nullptr);
    auto marker = std::move(after->find_text(u"[DATE]", false, true)).value();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(text_of(*marker), u"[date]");
    EXPECT_EQ(after->find_text(u"[name]", false, false).value(), nullptr);
    EXPECT_EQ(field->finds, (std::vector<std::pair<std::wstring, int>>{{L"[", 1}, {L"[DATE]", 2}, {L"[name]", 0}}));

    ASSERT_TRUE(marker->select());
    EXPECT_EQ(std::make_pair(field->anchor, field->caret), std::make_pair(16, 22));
    auto selected = std::move(pattern->selection()).value();
    ASSERT_EQ(selected.size(), 1U);
    EXPECT_EQ(text_of(*selected[0]), u"[date]");
  });
  EXPECT_EQ(g_uia_fakes_alive.load(), 0);
}

// What the system says is passed on as it said it: a failing call's status,
// and none for an element or a pattern it does not have.
TEST(WindowsUiAutomationTest, PassesOnFailuresAndAbsences) {
  constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201);
  struct Case {
    const char* name;
    std::wstring text;
    HRESULT focus_result;
    HRESULT pattern_result;
    bool offers_pattern2;
  };
  const Case cases[] = {
      {"no focused element", L"", S_OK, S_OK, true},
      {"focus read fails", L"x", kElementNotAvailable, S_OK, true},
      {"pattern read fails", L"x", S_OK, kElementNotAvailable, true},
      {"no newer pattern", L"x", S_OK, S_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto field = std::make_shared<FieldState>();
    field->text = c.text;
    field->focus_result = c.focus_result;
    field->pattern_result = c.pattern_result;
    field->offers_pattern2 = c.offers_pattern2;
    auto automation = fake_automation(field);
    on_worker([&] {
      auto session = automation.open_session(1000);
      ASSERT_TRUE(session) << session.error();
      auto element = (*session)->focused_element();
      if (FAILED(c.focus_result)) {
        ASSERT_FALSE(element.ok());
        EXPECT_EQ(element.error(), static_cast<UiaStatus>(c.focus_result));
        return;
      }
      ASSERT_TRUE(element.ok());
      if (c.text.empty()) {
        EXPECT_EQ(*element, nullptr);
        return;
      }
      auto pattern = (*element)->text_pattern();
      auto pattern2 = (*element)->text_pattern2();
      if (FAILED(c.pattern_result)) {
        ASSERT_FALSE(pattern.ok());
        EXPECT_EQ(pattern.error(), static_cast<UiaStatus>(c.pattern_result));
        return;
      }
      ASSERT_TRUE(pattern.ok());
      EXPECT_NE(*pattern, nullptr);
      ASSERT_TRUE(pattern2.ok());
      EXPECT_EQ(*pattern2 != nullptr, c.offers_pattern2);
    });
    EXPECT_EQ(g_uia_fakes_alive.load(), 0);
  }
}

// The hang guard's part here: every call is bounded where the system
// allows it; a call that hangs anyway holds only its own thread, so the
// fresh session the worker starts after abandoning it answers; and the stuck
// session, once its call returns, gives back everything on its own thread.
TEST(WindowsUiAutomationTest, AHungCallHoldsOnlyItsOwnSession) {
  auto field = std::make_shared<FieldState>();
  field->text = L"text";
  auto gate = std::make_shared<FakeAutomation::Gate>();
  gate->shut = true;
  auto stuck = fake_automation(field, gate);
  FakeAutomation::connection_ms = 0;
  FakeAutomation::transaction_ms = 0;
  std::atomic<bool> returned{false};
  std::thread abandoned([&] {
    auto session = stuck.open_session(1000);
    ASSERT_TRUE(session) << session.error();
    auto element = (*session)->focused_element();
    returned = element.ok();
  });
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->changed.wait_for(lock, 20s, [&] { return gate->waiting == 1; }));
  }
  EXPECT_EQ(FakeAutomation::connection_ms.load(), 1000U);
  EXPECT_EQ(FakeAutomation::transaction_ms.load(), 1000U);

  // An older system's object has no bounds to set: the session works without.
  auto fresh = fake_automation(field, std::make_shared<FakeAutomation::Gate>(), false);
  on_worker([&] {
    auto session = fresh.open_session(1000);
    ASSERT_TRUE(session) << session.error();
    auto element = (*session)->focused_element();
    ASSERT_TRUE(element.ok());
    EXPECT_NE(*element, nullptr);
  });
  EXPECT_FALSE(returned.load());

  {
    std::lock_guard lock(gate->mutex);
    gate->shut = false;
    gate->changed.notify_all();
  }
  abandoned.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(g_uia_fakes_alive.load(), 0);
}

TEST(WindowsUiAutomationTest, RefusesAThreadOfTheSingleThreadedApartment) {
  auto automation = fake_automation(std::make_shared<FieldState>());
  on_worker([&] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    auto session = automation.open_session(1000);
    ASSERT_FALSE(session);
    EXPECT_NE(session.error().find("multithreaded apartment"), std::string::npos) << session.error();
    CoUninitialize();
  });
}

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The system's own automation object and its view of an edit control that
// has the focus: the element found, and the text it holds read as its value.
// Wine 8 has no automation object (its uiautomationcore's DllGetClassObject
// is a stub, and the class is not registered): there the session must fail
// as a missing class, which the accessibility worker reports and goes on.
TEST(WindowsUiAutomationTest, ReachesTheSystemsFocusedEditControl) {
  test_support::DesktopInputLock desktop;
  test_support::OtherWindows other;
  auto [frame, edit] = other.make(L"uia", L"dictated here");
  other.bring_forward(frame, edit);
  WindowsUiAutomation automation;
  bool reached = false;
  on_worker([&] {
    auto session = automation.open_session(1000);
    if (!session && under_wine()) {
      EXPECT_NE(session.error().find("0x80040154"), std::string::npos) << session.error();
      return;
    }
    ASSERT_TRUE(session) << session.error();
    auto element = (*session)->focused_element();
    ASSERT_TRUE(element.ok()) << std::hex << element.error();
    ASSERT_NE(*element, nullptr);
    reached = true;
  });
  if (!reached && under_wine()) GTEST_SKIP() << "wine 8 serves no UI Automation client object";
  ASSERT_TRUE(reached);
  on_worker([&] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
      Ref<uia::Automation> system;
      ASSERT_TRUE(SUCCEEDED(create_system_automation(system.put())));
      Ref<uia::Element> focused;
      ASSERT_TRUE(SUCCEEDED(system->GetFocusedElement(focused.put())));
      ASSERT_TRUE(focused);
      VARIANT value;
      VariantInit(&value);
      ASSERT_TRUE(SUCCEEDED(focused->GetCurrentPropertyValue(uia::kValueValuePropertyId, &value)));
      ASSERT_EQ(value.vt, VT_BSTR);
      EXPECT_EQ(std::wstring(value.bstrVal, SysStringLen(value.bstrVal)), L"dictated here");
      VariantClear(&value);
    }
    CoUninitialize();
  });
}

}  // namespace
}  // namespace murmex::platform::windows

#include "platform/windows/windows_ui_automation.h"

#include <fmt/format.h>

#include <utility>

#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

using uia::Ref;

// The thread's membership of the apartment, left when the session and the
// last object it handed out are gone (a caller may keep a range past the
// session).
using Apartment = std::shared_ptr<void>;

UiaStatus status_of(HRESULT hr) { return static_cast<UiaStatus>(hr); }

int endpoint_of(RangeEndpoint endpoint) {
  return endpoint == RangeEndpoint::Start ? uia::kEndpointStart : uia::kEndpointEnd;
}

class WindowsTextRange final : public UiaTextRange {
 public:
  WindowsTextRange(Apartment apartment, Ref<uia::TextRange> range)
      : apartment_(std::move(apartment)), range_(std::move(range)) {}

  UiaCall<UiaDone> move_endpoint_by_range(RangeEndpoint endpoint, const UiaTextRange& other,
                                          RangeEndpoint other_endpoint) override {
    const auto* theirs = dynamic_cast<const WindowsTextRange*>(&other);
    if (theirs == nullptr) return status_of(E_INVALIDARG);
    const HRESULT hr =
        range_->MoveEndpointByRange(endpoint_of(endpoint), theirs->range_.get(), endpoint_of(other_endpoint));
    if (FAILED(hr)) return status_of(hr);
    return UiaDone{};
  }

  UiaCall<std::u16string> get_text(std::int32_t max_length) override {
    BSTR text = nullptr;
    const HRESULT hr = range_->GetText(max_length, &text);
    if (FAILED(hr)) return status_of(hr);
    std::u16string out;
    if (text != nullptr) {
      out.assign(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
      SysFreeString(text);
    }
    return out;
  }

  UiaCall<std::unique_ptr<UiaTextRange>> find_text(std::u16string_view needle, bool backward,
                                                   bool ignore_case) override {
    BSTR text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(needle.data()), static_cast<UINT>(needle.size()));
    if (text == nullptr) return status_of(E_OUTOFMEMORY);
    Ref<uia::TextRange> found;
    const HRESULT hr = range_->FindText(text, backward ? TRUE : FALSE, ignore_case ? TRUE : FALSE, found.put());
    SysFreeString(text);
    if (FAILED(hr)) return status_of(hr);
    return wrap(std::move(found));
  }

  UiaCall<UiaDone> select() override {
    const HRESULT hr = range_->Select();
    if (FAILED(hr)) return status_of(hr);
    return UiaDone{};
  }

  // Null stays null: the system's way of saying there is none.
  std::unique_ptr<UiaTextRange> wrap(Ref<uia::TextRange> range) const { return make(apartment_, std::move(range)); }
  static std::unique_ptr<UiaTextRange> make(const Apartment& apartment, Ref<uia::TextRange> range) {
    if (!range) return nullptr;
    return std::make_unique<WindowsTextRange>(apartment, std::move(range));
  }

 private:
  Apartment apartment_;
  Ref<uia::TextRange> range_;
};

class WindowsTextPattern final : public UiaTextPattern {
 public:
  WindowsTextPattern(Apartment apartment, Ref<uia::TextPattern> pattern)
      : apartment_(std::move(apartment)), pattern_(std::move(pattern)) {}

  UiaCall<std::vector<std::unique_ptr<UiaTextRange>>> selection() override {
    Ref<uia::TextRangeArray> ranges;
    HRESULT hr = pattern_->GetSelection(ranges.put());
    if (FAILED(hr)) return status_of(hr);
    std::vector<std::unique_ptr<UiaTextRange>> out;
    if (!ranges) return out;
    int length = 0;
    hr = ranges->get_Length(&length);
    if (FAILED(hr)) return status_of(hr);
    for (int i = 0; i < length; ++i) {
      Ref<uia::TextRange> range;
      hr = ranges->GetElement(i, range.put());
      if (FAILED(hr)) return status_of(hr);
      if (auto wrapped = WindowsTextRange::make(apartment_, std::move(range))) out.push_back(std::move(wrapped));
    }
    return out;
  }

  UiaCall<std::unique_ptr<UiaTextRange>> document_range() override {
    Ref<uia::TextRange> range;
    const HRESULT hr = pattern_->get_DocumentRange(range.put());
    if (FAILED(hr)) return status_of(hr);
    return WindowsTextRange::make(apartment_, std::move(range));
  }

 private:
  Apartment apartment_;
  Ref<uia::TextPattern> pattern_;
};

class WindowsTextPattern2 final : public UiaTextPattern2 {
 public:
  WindowsTextPattern2(Apartment apartment, Ref<uia::TextPattern2> pattern)
      : apartment_(std::move(apartment)), pattern_(std::move(pattern)) {}

  UiaCall<std::unique_ptr<UiaTextRange>> caret_range() override {
    BOOL active = FALSE;
    Ref<uia::TextRange> range;
    const HRESULT hr = pattern_->GetCaretRange(&active, range.put());
    if (FAILED(hr)) return status_of(hr);
    return WindowsTextRange::make(apartment_, std::move(range));
  }

 private:
  Apartment apartment_;
  Ref<uia::TextPattern2> pattern_;
};

class WindowsElement final : public UiaElement {
 public:
  WindowsElement(Apartment apartment, Ref<uia::Element> element)
      : apartment_(std::move(apartment)), element_(std::move(element)) {}

  UiaCall<std::unique_ptr<UiaTextPattern>> text_pattern() override {
    Ref<uia::TextPattern> pattern;
    const HRESULT hr = element_->GetCurrentPatternAs(uia::kTextPatternId, uia::kIidTextPattern, pattern.put_void());
    if (FAILED(hr)) return status_of(hr);
    if (!pattern) return std::unique_ptr<UiaTextPattern>{};
    return std::unique_ptr<UiaTextPattern>(std::make_unique<WindowsTextPattern>(apartment_, std::move(pattern)));
  }

  UiaCall<std::unique_ptr<UiaTextPattern2>> text_pattern2() override {
    Ref<uia::TextPattern2> pattern;
    const HRESULT hr = element_->GetCurrentPatternAs(uia::kTextPattern2Id, uia::kIidTextPattern2, pattern.put_void());
    if (FAILED(hr)) return status_of(hr);
    if (!pattern) return std::unique_ptr<UiaTextPattern2>{};
    return std::unique_ptr<UiaTextPattern2>(std::make_unique<WindowsTextPattern2>(apartment_, std::move(pattern)));
  }

 private:
  Apartment apartment_;
  Ref<uia::Element> element_;
};

class WindowsUiaSession final : public UiaSession {
 public:
  WindowsUiaSession(Apartment apartment, Ref<uia::Automation> automation)
      : apartment_(std::move(apartment)), automation_(std::move(automation)) {}

  UiaCall<std::unique_ptr<UiaElement>> focused_element() override {
    Ref<uia::Element> element;
    const HRESULT hr = automation_->GetFocusedElement(element.put());
    if (FAILED(hr)) return status_of(hr);
    if (!element) return std::unique_ptr<UiaElement>{};
    return std::unique_ptr<UiaElement>(std::make_unique<WindowsElement>(apartment_, std::move(element)));
  }

 private:
  // Declared first: released last, after the automation object.
  Apartment apartment_;
  Ref<uia::Automation> automation_;
};

}  // namespace

HRESULT create_system_automation(uia::Automation** made) {
  HRESULT hr = CoCreateInstance(uia::kClsidCuiAutomation8, nullptr, CLSCTX_INPROC_SERVER, uia::kIidAutomation,
                                reinterpret_cast<void**>(made));
  if (SUCCEEDED(hr)) return hr;
  return CoCreateInstance(uia::kClsidCuiAutomation, nullptr, CLSCTX_INPROC_SERVER, uia::kIidAutomation,
                          reinterpret_cast<void**>(made));
}

WindowsUiAutomation::WindowsUiAutomation(Factory factory)
    : factory_(factory ? std::move(factory) : Factory(&create_system_automation)) {}

Result<std::unique_ptr<UiaSession>> WindowsUiAutomation::open_session(std::uint32_t call_timeout_ms) {
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(joined))
    return make_error("this thread cannot join the multithreaded apartment: {}", hresult_text(joined));
  Apartment apartment(nullptr, [](void*) { CoUninitialize(); });
  Ref<uia::Automation> automation;
  const HRESULT made = factory_(automation.put());
  if (FAILED(made) || !automation) return make_error("cannot create the UI Automation object: {}", hresult_text(made));
  // Without the newer interface (older systems) the calls are unbounded but
  // for the worker's own limit.
  Ref<uia::Automation2> bounded;
  if (SUCCEEDED(automation->QueryInterface(uia::kIidAutomation2, bounded.put_void())) && bounded) {
    (void)bounded->put_ConnectionTimeout(call_timeout_ms);
    (void)bounded->put_TransactionTimeout(call_timeout_ms);
  }
  return std::unique_ptr<UiaSession>(std::make_unique<WindowsUiaSession>(std::move(apartment), std::move(automation)));
}

}  // namespace murmex::platform::windows

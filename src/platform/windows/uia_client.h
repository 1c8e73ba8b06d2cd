// The client side of UI Automation as this program calls it: the automation
// object, the element, the text patterns and their ranges. The compiler's
// Windows headers do not declare these interfaces, so they are declared here
// from their documented definitions: each slot of a vtable in its documented
// order. Only the calls the program and its tests make carry their
// parameters; the others hold their place with a body that answers
// E_NOTIMPL, which also lets a test stand in for the system's objects by
// overriding only what it needs.
#pragma once

#include "platform/windows/com_ref.h"
#include "platform/windows/win32_api.h"

#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>

namespace murmex::platform::windows::uia {

// Class ids of the automation object: the newer one (Windows 8 and later)
// hands out the interfaces with per-call timeouts.
inline constexpr CLSID kClsidCuiAutomation8 = {
    0xe22ad333, 0xb25f, 0x460c, {0x83, 0xd0, 0x05, 0x81, 0x10, 0x73, 0x95, 0xc9}};
inline constexpr CLSID kClsidCuiAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
inline constexpr IID kIidAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
inline constexpr IID kIidAutomation2 = {0x34723aff, 0x0c9d, 0x49d0, {0x98, 0x96, 0x7a, 0xb5, 0x2d, 0xf8, 0xcd, 0x8a}};
inline constexpr IID kIidElement = {0xd22108aa, 0x8ac5, 0x49a5, {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
inline constexpr IID kIidTextPattern = {0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
inline constexpr IID kIidTextPattern2 = {0x506a921a, 0xfcc9, 0x409f, {0xb2, 0x3b, 0x37, 0xeb, 0x74, 0x10, 0x68, 0x72}};
inline constexpr IID kIidTextRange = {0xa543cc6a, 0xf4ae, 0x494b, {0x82, 0x39, 0xc8, 0x14, 0x48, 0x11, 0x87, 0xa8}};
inline constexpr IID kIidTextRangeArray = {
    0xce4ae76a, 0xe717, 0x4c98, {0x81, 0xea, 0x47, 0x37, 0x1d, 0x02, 0x8e, 0xb6}};

inline constexpr int kTextPatternId = 10014;
inline constexpr int kTextPattern2Id = 10024;
inline constexpr int kValueValuePropertyId = 30045;

// TextPatternRangeEndpoint
inline constexpr int kEndpointStart = 0;
inline constexpr int kEndpointEnd = 1;

#define MURMEX_UIA_SLOT(name) \
  virtual HRESULT STDMETHODCALLTYPE name() { return E_NOTIMPL; }

struct Element;
struct TextRange;

struct TextRange : IUnknown {
  MURMEX_UIA_SLOT(Clone)
  MURMEX_UIA_SLOT(Compare)
  MURMEX_UIA_SLOT(CompareEndpoints)
  MURMEX_UIA_SLOT(ExpandToEnclosingUnit)
  MURMEX_UIA_SLOT(FindAttribute)
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR, BOOL, BOOL, TextRange**) { return E_NOTIMPL; }
  MURMEX_UIA_SLOT(GetAttributeValue)
  MURMEX_UIA_SLOT(GetBoundingRectangles)
  MURMEX_UIA_SLOT(GetEnclosingElement)
  virtual HRESULT STDMETHODCALLTYPE GetText(int, BSTR*) { return E_NOTIMPL; }
  MURMEX_UIA_SLOT(Move)
  MURMEX_UIA_SLOT(MoveEndpointByUnit)
  virtual HRESULT STDMETHODCALLTYPE MoveEndpointByRange(int, TextRange*, int) { return E_NOTIMPL; }
  MURMEX_UIA_SLOT(Select)
  MURMEX_UIA_SLOT(AddToSelection)
  MURMEX_UIA_SLOT(RemoveFromSelection)
  MURMEX_UIA_SLOT(ScrollIntoView)
  MURMEX_UIA_SLOT(GetChildren)
};

struct TextRangeArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetElement(int, TextRange**) { return E_NOTIMPL; }
};

struct TextPattern : IUnknown {
  MURMEX_UIA_SLOT(RangeFromPoint)
  MURMEX_UIA_SLOT(RangeFromChild)
  virtual HRESULT STDMETHODCALLTYPE GetSelection(TextRangeArray**) { return E_NOTIMPL; }
  MURMEX_UIA_SLOT(GetVisibleRanges)
  virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(TextRange**) { return E_NOTIMPL; }
  MURMEX_UIA_SLOT(get_SupportedTextSelection)
};

struct TextPattern2 : TextPattern {
  MURMEX_UIA_SLOT(RangeFromAnnotation)
  virtual HRESULT STDMETHODCALLTYPE GetCaretRange(BOOL*, TextRange**) { return E_NOTIMPL; }
};

struct Element : IUnknown {
  MURMEX_UIA_SLOT(SetFocus)
  MURMEX_UIA_SLOT(GetRuntimeId)
  MURMEX_UIA_SLOT(FindFirst)
  MURMEX_UIA_SLOT(FindAll)
  MURMEX_UIA_SLOT(FindFirstBuildCache)
  MURMEX_UIA_SLOT(FindAllBuildCache)
  MURMEX_UIA_SLOT(BuildUpdatedCache)
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int, VARIANT*) { return E_NOTIMPL; }
  MURMEX_UIA_SLOT(GetCurrentPropertyValueEx)
  MURMEX_UIA_SLOT(GetCachedPropertyValue)
  MURMEX_UIA_SLOT(GetCachedPropertyValueEx)
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int, REFIID, void**) { return E_NOTIMPL; }
};

struct Automation : IUnknown {
  MURMEX_UIA_SLOT(CompareElements)
  MURMEX_UIA_SLOT(CompareRuntimeIds)
  MURMEX_UIA_SLOT(GetRootElement)
  MURMEX_UIA_SLOT(ElementFromHandle)
  MURMEX_UIA_SLOT(ElementFromPoint)
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(Element**) { return E_NOTIMPL; }
  MURMEX_UIA_SLOT(GetRootElementBuildCache)
  MURMEX_UIA_SLOT(ElementFromHandleBuildCache)
  MURMEX_UIA_SLOT(ElementFromPointBuildCache)
  MURMEX_UIA_SLOT(GetFocusedElementBuildCache)
  MURMEX_UIA_SLOT(CreateTreeWalker)
  MURMEX_UIA_SLOT(get_ControlViewWalker)
  MURMEX_UIA_SLOT(get_ContentViewWalker)
  MURMEX_UIA_SLOT(get_RawViewWalker)
  MURMEX_UIA_SLOT(get_RawViewCondition)
  MURMEX_UIA_SLOT(get_ControlViewCondition)
  MURMEX_UIA_SLOT(get_ContentViewCondition)
  MURMEX_UIA_SLOT(CreateCacheRequest)
  MURMEX_UIA_SLOT(CreateTrueCondition)
  MURMEX_UIA_SLOT(CreateFalseCondition)
  MURMEX_UIA_SLOT(CreatePropertyCondition)
  MURMEX_UIA_SLOT(CreatePropertyConditionEx)
  MURMEX_UIA_SLOT(CreateAndCondition)
  MURMEX_UIA_SLOT(CreateAndConditionFromArray)
  MURMEX_UIA_SLOT(CreateAndConditionFromNativeArray)
  MURMEX_UIA_SLOT(CreateOrCondition)
  MURMEX_UIA_SLOT(CreateOrConditionFromArray)
  MURMEX_UIA_SLOT(CreateOrConditionFromNativeArray)
  MURMEX_UIA_SLOT(CreateNotCondition)
  MURMEX_UIA_SLOT(AddAutomationEventHandler)
  MURMEX_UIA_SLOT(RemoveAutomationEventHandler)
  MURMEX_UIA_SLOT(AddPropertyChangedEventHandlerNativeArray)
  MURMEX_UIA_SLOT(AddPropertyChangedEventHandler)
  MURMEX_UIA_SLOT(RemovePropertyChangedEventHandler)
  MURMEX_UIA_SLOT(AddStructureChangedEventHandler)
  MURMEX_UIA_SLOT(RemoveStructureChangedEventHandler)
  MURMEX_UIA_SLOT(AddFocusChangedEventHandler)
  MURMEX_UIA_SLOT(RemoveFocusChangedEventHandler)
  MURMEX_UIA_SLOT(RemoveAllEventHandlers)
  MURMEX_UIA_SLOT(IntNativeArrayToSafeArray)
  MURMEX_UIA_SLOT(IntSafeArrayToNativeArray)
  MURMEX_UIA_SLOT(RectToVariant)
  MURMEX_UIA_SLOT(VariantToRect)
  MURMEX_UIA_SLOT(SafeArrayToRectNativeArray)
  MURMEX_UIA_SLOT(CreateProxyFactoryEntry)
  MURMEX_UIA_SLOT(get_ProxyFactoryMapping)
  MURMEX_UIA_SLOT(GetPropertyProgrammaticName)
  MURMEX_UIA_SLOT(GetPatternProgrammaticName)
  MURMEX_UIA_SLOT(PollForPotentialSupportedPatterns)
  MURMEX_UIA_SLOT(PollForPotentialSupportedProperties)
  MURMEX_UIA_SLOT(CheckNotSupported)
  MURMEX_UIA_SLOT(get_ReservedNotSupportedValue)
  MURMEX_UIA_SLOT(get_ReservedMixedAttributeValue)
  MURMEX_UIA_SLOT(ElementFromIAccessible)
  MURMEX_UIA_SLOT(ElementFromIAccessibleBuildCache)
};

// Adds the bounds of every call the automation object makes into another
// process, in milliseconds.
struct Automation2 : Automation {
  MURMEX_UIA_SLOT(get_AutoSetFocus)
  MURMEX_UIA_SLOT(put_AutoSetFocus)
  MURMEX_UIA_SLOT(get_ConnectionTimeout)
  virtual HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD) { return E_NOTIMPL; }
  MURMEX_UIA_SLOT(get_TransactionTimeout)
  virtual HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD) { return E_NOTIMPL; }
};

#undef MURMEX_UIA_SLOT

// One reference to a COM object, released when it goes.
template <typename T>
using Ref = ComRef<T>;

}  // namespace murmex::platform::windows::uia

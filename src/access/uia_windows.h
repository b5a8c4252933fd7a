// What UI Automation's providers need that mingw-w64's headers lack: the control pattern
// interfaces a window's elements offer, the ids of the properties, patterns, events and control
// types used, and the functions of uiautomationcore.dll, looked up as the program starts (no
// import library ships, and older systems lack the newer functions).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <uiautomationcore.h>

// The control patterns, as the system's uiautomationcore.idl lays them out (mingw-w64's headers
// have only the element providers).
struct IInvokeProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
struct IToggleProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ToggleState(int* state) = 0;
};
struct IRangeValueProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(double v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(double* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* v) = 0;
};
struct ISelectionItemProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** v) = 0;
};
__CRT_UUID_DECL(IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2)
__CRT_UUID_DECL(IToggleProvider, 0x56d00bd0, 0xc4f4, 0x433c, 0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e, 0x08, 0x92)
__CRT_UUID_DECL(IRangeValueProvider, 0x36dc7aef, 0x33e6, 0x4691, 0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33)
__CRT_UUID_DECL(ISelectionItemProvider, 0x2acad808, 0xb2d4, 0x452d, 0xa4, 0x07, 0x91, 0xff, 0x1a, 0xd1, 0x67, 0xb2)

namespace readers::uia {

// mingw-w64's uiautomationcoreapi.h is not C++ (a parameter named `new`): its numbers are here.
constexpr LONG rootObjectId = -25;  // UiaRootObjectId
constexpr HRESULT elementNotEnabled = HRESULT(0x80040200), elementNotAvailable = HRESULT(0x80040201),
                  invalidOperation = HRESULT(0x80131509);

enum : int {
  // patterns
  invokePattern = 10000, selectionItemPattern = 10010, rangeValuePattern = 10003, togglePattern = 10015,
  // events
  focusChangedEvent = 20005, liveRegionChangedEvent = 20024,
  // properties
  runtimeIdProperty = 30000, boundingRectangleProperty = 30001, controlTypeProperty = 30003,
  nameProperty = 30005, hasKeyboardFocusProperty = 30008, isKeyboardFocusableProperty = 30009,
  isEnabledProperty = 30010, automationIdProperty = 30011, frameworkIdProperty = 30024,
  rangeValueValueProperty = 30047, isSelectedProperty = 30079, toggleStateProperty = 30086,
  liveSettingProperty = 30135, headingLevelProperty = 30173,
  // control types
  buttonType = 50000, checkBoxType = 50002, progressBarType = 50012, tabItemType = 50019, textType = 50020,
  // values
  headingLevel1 = 80051, livePolite = 1, toggleOff = 0, toggleOn = 1,
  childrenInvalidated = 2,     // StructureChangeType
  notificationOther = 4,       // NotificationKind
  notificationMostRecent = 3,  // NotificationProcessing
};

// uiautomationcore.dll's functions, each null where the system lacks it.
struct Api {
  HMODULE dll = nullptr;
  LRESULT(WINAPI* returnRawElementProvider)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
  HRESULT(WINAPI* hostProviderFromHwnd)(HWND, IRawElementProviderSimple**) = nullptr;
  HRESULT(WINAPI* raiseAutomationEvent)(IRawElementProviderSimple*, int) = nullptr;
  HRESULT(WINAPI* raisePropertyChangedEvent)(IRawElementProviderSimple*, int, VARIANT, VARIANT) = nullptr;
  HRESULT(WINAPI* raiseStructureChangedEvent)(IRawElementProviderSimple*, int, int*, int) = nullptr;
  HRESULT(WINAPI* raiseNotificationEvent)(IRawElementProviderSimple*, int, int, BSTR, BSTR) = nullptr;
  BOOL(WINAPI* clientsAreListening)() = nullptr;
  HRESULT(WINAPI* disconnectProvider)(IRawElementProviderSimple*) = nullptr;

  // False when the system has no UI Automation, or not the functions a provider cannot do without.
  // The library stays for the process's life: the last provider may be let go of from inside it.
  bool load();
};

}  // namespace readers::uia

namespace readers {
class Server;
namespace uia {
// The root provider that a UI Automation server started for a window hands out for WM_GETOBJECT,
// held once more for the caller (who releases it); null for a server of another kind. Lets a
// test call the providers as the system does, patterns and all, where no full client is.
IRawElementProviderSimple* rootOf(Server& s);
}  // namespace uia
}  // namespace readers

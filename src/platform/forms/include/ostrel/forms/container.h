// The two sides of a control in its container, beyond the platform's standard interfaces.
//
// The container gives the control a site (IOstrelSite): the modal message box and the extent
// that the control asks for. The control offers IOstrelControl: the container hands it the
// site and sizes it; sizing raises the control's Resize event.
#pragma once

#include "ostrel/com/ocidl.h"

OSTREL_IID(IID_IOstrelSite, 0x5C506567, 0x7737, 0x49C3, 0xB7, 0x37, 0x36, 0x7A, 0x31, 0xE8, 0x33,
           0xFA);
OSTREL_IID(IID_IOstrelControl, 0x00307744, 0x313A, 0x4212, 0x89, 0x13, 0x85, 0xA7, 0x04, 0x22, 0x7E,
           0x17);

struct IOstrelSite : IUnknown {
  static constexpr const IID& iid = IID_IOstrelSite;
  // Modal: returns once the user has closed the box (single OK button, no icon).
  virtual HRESULT ShowMessage(BSTR caption, BSTR prompt) = 0;
  // The control asks for its own height and width in twips; the container may refuse with a
  // failure status.
  virtual HRESULT SetControlHeight(FLOAT twips) = 0;
  virtual HRESULT SetControlWidth(FLOAT twips) = 0;

 protected:
  ~IOstrelSite() = default;
};

struct IOstrelControl : IUnknown {
  static constexpr const IID& iid = IID_IOstrelControl;
  virtual HRESULT SetSite(IOstrelSite* site) = 0;  // nullptr detaches
  // The container sizes the control; the control then receives its Resize event.
  virtual HRESULT SetExtent(FLOAT width_twips, FLOAT height_twips) = 0;
  virtual HRESULT GetExtent(FLOAT* width_twips, FLOAT* height_twips) = 0;

 protected:
  ~IOstrelControl() = default;
};

// The container's ambient properties: what a control may ask its site about the form it sits
// on (design or run mode, the locale, the name the container gives it, and the rest). A control
// obtains this interface from its site by QueryInterface; a site that has none answers
// E_NOINTERFACE and the control keeps its defaults. The site interface (IOstrelSite) is not
// changed by it.
#pragma once

#include "ostrel/com/ocidl.h"

OSTREL_IID(IID_IOstrelAmbientProperties, 0x7D1EF80B, 0xC35C, 0x414D, 0x90, 0xD3, 0x7E, 0xE6, 0x3D,
           0x62, 0xF6, 0xA6);

// The dispatch identifiers by which the classic containers name their ambient properties.
inline constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
inline constexpr DISPID DISPID_AMBIENT_DISPLAYNAME = -702;
inline constexpr DISPID DISPID_AMBIENT_FONT = -703;
inline constexpr DISPID DISPID_AMBIENT_FORECOLOR = -704;
inline constexpr DISPID DISPID_AMBIENT_LOCALEID = -705;
inline constexpr DISPID DISPID_AMBIENT_MESSAGEREFLECT = -706;
inline constexpr DISPID DISPID_AMBIENT_SCALEUNITS = -707;
inline constexpr DISPID DISPID_AMBIENT_TEXTALIGN = -708;
inline constexpr DISPID DISPID_AMBIENT_USERMODE = -709;
inline constexpr DISPID DISPID_AMBIENT_UIDEAD = -710;
inline constexpr DISPID DISPID_AMBIENT_SHOWGRABHANDLES = -711;
inline constexpr DISPID DISPID_AMBIENT_SHOWHATCHING = -712;
inline constexpr DISPID DISPID_AMBIENT_DISPLAYASDEFAULT = -713;
inline constexpr DISPID DISPID_AMBIENT_SUPPORTSMNEMONICS = -714;
inline constexpr DISPID DISPID_AMBIENT_AUTOCLIP = -715;
inline constexpr DISPID DISPID_AMBIENT_APPEARANCE = -716;

struct IOstrelAmbientProperties : IUnknown {
  static constexpr const IID& iid = IID_IOstrelAmbientProperties;
  // The ambient property `id` into `value` (which the caller clears); DISP_E_MEMBERNOTFOUND for
  // a property the container does not answer.
  virtual HRESULT GetAmbientProperty(DISPID id, VARIANT* value) = 0;
};

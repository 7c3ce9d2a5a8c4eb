// The control's side of a container: its container events (Resize, ReadProperties,
// WriteProperties), PropertyChanged, its extent, the modal message box, and the standard
// persistence and connection-point interfaces.
//
// The final class implements IUnknown once for all the interfaces it inherits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ostrel/com/ocidl.h"
#include "ostrel/com/ptr.h"
#include "ostrel/forms/api.h"
#include "ostrel/forms/container.h"
#include "ostrel/forms/property_bag.h"

namespace ostrel::forms {

class OSTREL_FORMS_API ControlSide : public IPersistPropertyBag,
                                     public IConnectionPointContainer,
                                     public IOstrelControl {
 public:
  // IPersist / IPersistPropertyBag: InitNew does nothing; Load raises ReadProperties, Save
  // raises WriteProperties; a failure of the event is the failure of the request.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) override;

  // IConnectionPointContainer: IPropertyNotifySink, plus the control's source interfaces.
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // IOstrelControl
  HRESULT SetSite(IOstrelSite* site) override;
  HRESULT SetExtent(FLOAT width_twips, FLOAT height_twips) override;
  HRESULT GetExtent(FLOAT* width_twips, FLOAT* height_twips) override;

 protected:
  // `caption` is the title that message boxes carry; `source_iids` the source interfaces
  // whose connection points the control offers (it never calls their sinks).
  ControlSide(const CLSID& clsid, std::u16string caption, std::vector<IID> source_iids);
  virtual ~ControlSide();

  // Container events; each may throw ComError, which fails the container's request.
  virtual void Resize() {}
  virtual void ReadProperties(PropertyBag& bag) { (void)bag; }
  virtual void WriteProperties(PropertyBag& bag) { (void)bag; }

  // The dispatch identifier under which a change notice names the property.
  virtual DISPID property_dispid(std::u16string_view property_name) = 0;

  // Tells every connected IPropertyNotifySink that the property changed; throws ComError
  // with the sink's failure.
  void PropertyChanged(std::u16string_view property_name);
  // Asks the container for the control's own height and width; throws when it refuses.
  void SetHeight(float twips);
  void SetWidth(float twips);
  // The modal message box with the control's caption; returns once the user closed it.
  // Without a site there is nobody to show it to and it returns at once.
  void MsgBox(std::u16string_view prompt);

  // For the final class's QueryInterface: the interface of this base that `riid` names
  // (IPersist, IPersistPropertyBag, IConnectionPointContainer, IOstrelControl), or nullptr.
  // It takes no reference.
  void* control_side_interface(REFIID riid);

 private:
  struct State;
  State* state_;
};

}  // namespace ostrel::forms

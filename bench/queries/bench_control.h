// A control as a host holds one, with the real service found through the registry: the
// service library is registered into a registry file of a private folder, so every creation
// and renewal goes the way it goes in a host.
#pragma once

#include <string>

#include "control/quorvane.h"

namespace ostrel::bench {

class BenchQuorvane final : public control::Quorvane {
 public:
  static com::ComPtr<BenchQuorvane> create();
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  void set_file(const std::string& path);
  void set_folder(const std::string& path);

 protected:
  DISPID property_dispid(std::u16string_view) override { return DISPID_UNKNOWN; }

 private:
  BenchQuorvane() = default;
  ~BenchQuorvane() override = default;
  ULONG refs_ = 1;
};

// Points OSTREL_REGISTRY at `registry_file`, registers the built service library there and
// enters an apartment. Exits the program with a message when any of it fails.
void RegisterRealService(const std::string& registry_file);

}  // namespace ostrel::bench

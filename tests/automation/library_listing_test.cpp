// The library text and the members listing of a library with what automation objects describe
// beyond the control's: enums with their constants, a coclass, optional parameters with their
// defaults, help strings, and a restricted member that the listing leaves out.
#include <gtest/gtest.h>

#include "inspection/member_listing.h"
#include "libraries/typelib_printer.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "sample_library.h"

namespace ostrel::testing {
namespace {

com::ComPtr<ITypeLib> sample_type_library() {
  const std::vector<uint8_t> bytes = com::encode_type_library(sample::sample_library());
  com::ComPtr<ITypeLib> lib;
  com::check(OstrelLoadTypeLibFromMemory(bytes.data(), bytes.size(), lib.put()));
  return lib;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(LibraryListing, TheLibraryTextShowsEnumsDefaultsHelpStringsAndTheCoclass) {
  auto lib = sample_type_library();
  const std::string text = hostkit::describe_type_library(lib.get());
  const char* expected[] = {
      "    enum SampleMode {\n"
      "        [helpstring(\"Open for Read\")] ModeRead = 1,\n"
      "        [helpstring(\"Open for Write\")] ModeWrite = 2,\n"
      "        [helpstring(\"Open for Append\")] ModeAppend = 8\n"
      "    };\n",
      "[id(0x00000002), helpstring(\"Opens a sample by name\")] HRESULT Open([in] BSTR Name, "
      "[in, optional, defaultvalue(1)] SampleMode Mode, [in, optional, defaultvalue(False)] "
      "VARIANT_BOOL Create, [in, optional, defaultvalue(\"none\")] BSTR Tag, [out, retval] "
      "ISample** result);\n",
      "[id(0x00000004)] HRESULT Describe([in, optional] VARIANT What, [out, retval] BSTR* result);",
      "[id(0xFFFFFFFC), propget, restricted, hidden] HRESULT _NewEnum(",
      "    coclass Sample {\n        [default] interface ISample;\n    };\n",
  };
  for (const char* part : expected) EXPECT_TRUE(has(text, part)) << part << "\nin\n" << text;
}

TEST(LibraryListing, TheMembersListingShowsConstantsAndOptionalArgumentsAndHidesRestrictedOnes) {
  auto lib = sample_type_library();
  const std::string text = host::list_members(lib.get());
  const char* expected[] = {
      "SampleMode:\n  ModeRead    constant  long ModeRead = 1    0x40000001\n",
      "ISample* Open(BSTR Name, [SampleMode Mode = 1], [VARIANT_BOOL Create = False], "
      "[BSTR Tag = \"none\"])",
      "BSTR Describe([VARIANT What])",
      "property put  void Text(BSTR) ",
      "void Plain(long) ",
  };
  for (const char* part : expected) EXPECT_TRUE(has(text, part)) << part << "\nin\n" << text;
  EXPECT_FALSE(has(text, "_NewEnum")) << text;
  EXPECT_FALSE(has(text, "\nSample:")) << text;  // a coclass has no members of its own
}

}  // namespace
}  // namespace ostrel::testing

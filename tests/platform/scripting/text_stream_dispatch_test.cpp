// A text stream late-bound, through its IDispatch and the service's type library, as a script
// reaches it: members by name, the optional text of WriteLine, errors as exceptions.
#include <vector>

#include "ostrel/com/typelib.h"
#include "ostrel/com/variant.h"
#include "script_fixture.h"
#include "text_stream_fixture.h"

namespace ostrel::scripting::testing {
namespace {

using com::Variant;

// The outcome of one Invoke: status is what Invoke itself returned, while scode and description
// come from the EXCEPINFO and stay zero and empty if it was not filled in.
struct Call {
  HRESULT status = E_FAIL;
  Variant result;
  HRESULT scode = S_OK;
  std::u16string description;
};

class TextStreamDispatchTest : public ScriptTest {
 protected:
  // The first name is the member and the rest are its parameters; the ids come back in the same
  // order, so the first is returned and the others replace named_.
  DISPID id_of(IDispatch* object, std::vector<std::u16string> names) {
    std::vector<LPOLESTR> raw;
    for (auto& n : names) raw.push_back(n.data());
    std::vector<DISPID> ids(names.size());
    EXPECT_EQ(
        object->GetIDsOfNames(IID_NULL, raw.data(), static_cast<UINT>(raw.size()), 0, ids.data()),
        S_OK)
        << com::Bstr(names[0]).utf8();
    named_ = std::vector<DISPID>(ids.begin() + 1, ids.end());
    return ids[0];
  }
  // Calls the member `name` with `positional` arguments, and with `named` values for the
  // parameter names given after the member's name.
  Call call(IDispatch* object, std::vector<std::u16string> name, WORD flags,
            std::vector<Variant> positional = {}, std::vector<Variant> named = {}) {
    // Must come before params is built, since it refills named_ for this call.
    const DISPID id = id_of(object, name);
    std::vector<VARIANT> args;
    // DISPPARAMS wants the named values first, then the positional ones last to first: positional
    // {a, b} with named {x} becomes {x, b, a}. The entries are shallow copies, still owned by the
    // Variants in the parameters, which outlive the Invoke.
    for (const Variant& v : named) args.push_back(v.raw());
    for (auto it = positional.rbegin(); it != positional.rend(); ++it) args.push_back(it->raw());
    // The named count comes from named_, so `named` needs one value for each parameter name, in
    // the same order.
    DISPPARAMS params{args.data(), named_.data(), static_cast<UINT>(args.size()),
                      static_cast<UINT>(named_.size())};
    Call c;
    EXCEPINFO info{};
    UINT arg_error = 0;
    c.status = object->Invoke(id, IID_NULL, 0, flags, &params, c.result.put(), &info, &arg_error);
    c.scode = info.scode;
    // The caller owns the EXCEPINFO strings: adopt takes over the description, and SysFreeString
    // accepts null for the two that may be unset.
    if (info.bstrDescription) c.description = com::Bstr::adopt(info.bstrDescription).str();
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    return c;
  }

  std::vector<DISPID> named_;
};

TEST_F(TextStreamDispatchTest, MembersAnswerByNameWithTheirDefaultsAndErrors) {
  const std::string file = at("late.txt");
  com::ComPtr<ITextStream> writer;
  ASSERT_EQ(
      script_->CreateTextFile(path_text(file).get(), VARIANT_TRUE, VARIANT_FALSE, writer.put()),
      S_OK);
  UINT count = 0;
  ASSERT_EQ(writer->GetTypeInfoCount(&count), S_OK);
  ASSERT_EQ(count, 1u);
  IDispatch* w = writer.get();
  EXPECT_EQ(call(w, {u"Write"}, DISPATCH_METHOD, {Variant::text(u"a")}).status, S_OK);
  // The lower-case spelling also shows that member names are matched without regard to case.
  EXPECT_EQ(call(w, {u"writeline"}, DISPATCH_METHOD).status, S_OK);  // text left out
  EXPECT_EQ(call(w, {u"WriteLine", u"Text"}, DISPATCH_METHOD, {}, {Variant::text(u"b")}).status,
            S_OK);
  EXPECT_EQ(call(w, {u"WriteBlankLines"}, DISPATCH_METHOD, {Variant::i4(1)}).status, S_OK);
  Call line = call(w, {u"Line"}, DISPATCH_PROPERTYGET);
  EXPECT_EQ(line.status, S_OK);
  EXPECT_EQ(line.result.raw().vt, VT_I4);
  EXPECT_EQ(line.result.raw().lVal, 4);
  // A member's own failure arrives as DISP_E_EXCEPTION, with the real code in scode.
  Call refused = call(w, {u"ReadAll"}, DISPATCH_METHOD);
  EXPECT_EQ(refused.status, DISP_E_EXCEPTION);
  EXPECT_EQ(refused.scode, static_cast<HRESULT>(0x800A0036));
  EXPECT_EQ(refused.description, u"Bad file mode");
  EXPECT_EQ(call(w, {u"Close"}, DISPATCH_METHOD).status, S_OK);
  EXPECT_EQ(read_file(file), "a\r\nb\r\n\r\n");

  com::ComPtr<ITextStream> reader;
  ASSERT_EQ(script_->OpenTextFile(path_text(file).get(), text::kForReading, VARIANT_FALSE,
                                  text::kTristateFalse, reader.put()),
            S_OK);
  IDispatch* r = reader.get();
  Call end = call(r, {u"AtEndOfStream"}, DISPATCH_PROPERTYGET);
  EXPECT_EQ(end.result.raw().vt, VT_BOOL);
  EXPECT_EQ(end.result.raw().boolVal, VARIANT_FALSE);
  Call first = call(r, {u"ReadLine"}, DISPATCH_METHOD);
  // Asserted, because the next line reads the union as a string pointer.
  ASSERT_EQ(first.result.raw().vt, VT_BSTR);
  EXPECT_EQ(std::u16string(first.result.raw().bstrVal), u"a");
  // The refused count consumes nothing: the next Read still starts at "b".
  Call negative = call(r, {u"Read"}, DISPATCH_METHOD, {Variant::i4(-1)});
  EXPECT_EQ(negative.scode, CTL_E_ILLEGALFUNCTIONCALL);
  // Three characters take "b", CR and LF, which leaves the blank line for ReadAll and then nothing
  // for the last ReadLine.
  EXPECT_EQ(
      call(r, {u"Read", u"characters"}, DISPATCH_METHOD, {}, {Variant::i4(3)}).result.raw().bstrVal,
      std::u16string(u"b\r\n"));
  EXPECT_EQ(call(r, {u"ReadAll"}, DISPATCH_METHOD).status, S_OK);
  Call past = call(r, {u"ReadLine"}, DISPATCH_METHOD);
  EXPECT_EQ(past.scode, static_cast<HRESULT>(0x800A003E));
  EXPECT_EQ(past.description, u"Input past end of file");
}

}  // namespace
}  // namespace ostrel::scripting::testing

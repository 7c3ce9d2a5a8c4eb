// The objects for scripts through IDispatch: names, optional defaults, named arguments, the
// default member and the enumerator, as a late-bound caller reaches them.
#include <gtest/gtest.h>

#include <vector>

#include "ostrel/com/enumerator.h"
#include "script_fixture.h"

namespace ostrel::scripting::testing {
namespace {

// Drives the service's objects by member name through IDispatch and checks what comes back. A test
// names a member and gives its arguments; the names are turned into ids, the arguments are laid
// out as Invoke wants them, and status, result and exception details return together in one Call.
// Default members and enumerators have fixed ids, so for those the tests skip the lookup and
// invoke directly. An object taken from a result is only borrowed: it must not be used after the
// Call that holds it is gone.
struct Named {
  const char16_t* name;
  com::Variant value;
};

// The starting values are ones that a good answer would replace: E_FAIL for the status, and 99 for
// the argument index, which no call here has enough arguments to reach.
struct Call {
  HRESULT status = E_FAIL;
  com::Variant result;
  UINT arg_error = 99;
  HRESULT scode = S_OK;
  std::u16string description;
};

class LateBoundTest : public ScriptTest {
 protected:
  // Calls `member` of `object` by name: `positional` in the caller's order, `named` by their
  // parameters' names.
  Call call(IUnknown* object, const char16_t* member, WORD flags,
            std::vector<com::Variant> positional, std::vector<Named> named = {}) {
    com::ComPtr<IDispatch> dispatch;
    EXPECT_EQ(object->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    std::vector<std::u16string> names{member};
    for (const Named& n : named) names.push_back(n.name);
    // Taken only once names is complete, since growing that vector may move the strings and leave
    // these pointers dangling.
    std::vector<LPOLESTR> raw;
    for (auto& n : names) raw.push_back(n.data());
    std::vector<DISPID> ids(names.size());
    // One lookup takes the member first and its parameters after it. For BuildPath with Name and
    // path, ids[0] is the member and ids[1] and ids[2] are the parameters, in the order of named.
    EXPECT_EQ(
        dispatch->GetIDsOfNames(IID_NULL, raw.data(), static_cast<UINT>(raw.size()), 0, ids.data()),
        S_OK);
    return invoke(dispatch.get(), ids[0], flags, std::move(positional), named,
                  std::vector<DISPID>(ids.begin() + 1, ids.end()));
  }
  Call invoke(IDispatch* dispatch, DISPID id, WORD flags, std::vector<com::Variant> positional,
              const std::vector<Named>& named = {}, std::vector<DISPID> named_ids = {}) {
    // Plain copies that are not cleared here: their strings stay with positional and named, which
    // outlive the Invoke.
    std::vector<VARIANT> args;
    // Invoke expects the named arguments first, each at the index of its id in named_ids, and then
    // the positional ones from last to first. Positional a, b with one named n become n, b, a.
    for (const Named& n : named) args.push_back(n.value.raw());
    for (auto it = positional.rbegin(); it != positional.rend(); ++it) args.push_back(it->raw());
    DISPPARAMS params{args.data(), named_ids.data(), static_cast<UINT>(args.size()),
                      static_cast<UINT>(named_ids.size())};
    Call c;
    // Zeroed because Invoke fills it only for an exception. Otherwise scode reads as S_OK and the
    // string pointers as null, which SysFreeString accepts.
    EXCEPINFO info{};
    c.status =
        dispatch->Invoke(id, IID_NULL, 0, flags, &params, c.result.put(), &info, &c.arg_error);
    c.scode = info.scode;
    // The caller of Invoke owns the three strings of an exception. This one is handed over to a
    // Bstr, the other two are freed below.
    if (info.bstrDescription) c.description = com::Bstr::adopt(info.bstrDescription).str();
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    return c;
  }
  Call method(IUnknown* object, const char16_t* member, std::vector<com::Variant> positional,
              std::vector<Named> named = {}) {
    return call(object, member, DISPATCH_METHOD, std::move(positional), std::move(named));
  }
  Call get(IUnknown* object, const char16_t* member, std::vector<com::Variant> positional = {}) {
    return call(object, member, DISPATCH_PROPERTYGET, std::move(positional));
  }
  static com::Variant text(const std::string& bytes) {
    return com::Variant::text(path_text(bytes));
  }
  // The type is checked before bstrVal is read, because another type would have other data in the
  // same union. A mismatch is recorded and gives an empty text.
  static std::string text_of(const Call& c) {
    EXPECT_EQ(c.result.type(), VT_BSTR);
    return c.result.type() == VT_BSTR ? bytes_of(c.result.raw().bstrVal) : "";
  }
};

TEST_F(LateBoundTest, MembersTakeTheirArgumentsByPositionOrByName) {
  write_file(at("f"));
  Call found = method(script_.get(), u"FileExists", {text(at("f"))});
  ASSERT_EQ(found.status, S_OK);
  EXPECT_EQ(found.result.type(), VT_BOOL);
  EXPECT_EQ(found.result.raw().boolVal, VARIANT_TRUE);

  // The names are given in the reverse of the order in which the path is joined, so "a\b" shows
  // that they were matched by name and not by place.
  Call built = method(script_.get(), u"BuildPath", {},
                      {{u"Name", com::Variant::text(u"b")}, {u"path", com::Variant::text(u"a")}});
  ASSERT_EQ(built.status, S_OK);
  EXPECT_EQ(text_of(built), "a\\b");

  // The parameters left out take their defaults: CopyFile overwrites, DeleteFile keeps
  // read-only files.
  write_file(at("g"), "new");
  write_file(at("h"), "old");
  ASSERT_EQ(method(script_.get(), u"CopyFile", {text(at("g")), text(at("h"))}).status, S_OK);
  EXPECT_EQ(read_file(at("h")), "new");
  ASSERT_EQ(chmod(at("h").c_str(), 0444), 0);
  // A member's own failure arrives as DISP_E_EXCEPTION, with the real code in scode and its text
  // in the description.
  Call refused = method(script_.get(), u"DeleteFile", {text(at("h"))});
  EXPECT_EQ(refused.status, DISP_E_EXCEPTION);
  EXPECT_EQ(refused.scode, CTL_E_PERMISSIONDENIED);
  EXPECT_EQ(refused.description, u"Permission denied");
  // Mixes both ways: the path goes by position and force by name, so the array holds true first
  // and the path second.
  ASSERT_EQ(method(script_.get(), u"DeleteFile", {text(at("h"))},
                   {{u"force", com::Variant::boolean(true)}})
                .status,
            S_OK);
  EXPECT_FALSE(exists(at("h")));
}

TEST_F(LateBoundTest, ObjectsComeBackAsDispatchAndTheirDefaultMembersAnswer) {
  make_folder(at("d"));
  write_file(at("d/x.txt"), "12345");
  Call folder = method(script_.get(), u"GetFolder", {text(at("d"))});
  ASSERT_EQ(folder.status, S_OK);
  ASSERT_EQ(folder.result.type(), VT_DISPATCH);
  IDispatch* d = folder.result.raw().pdispVal;
  Call path = invoke(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {});
  ASSERT_EQ(path.status, S_OK);
  EXPECT_EQ(text_of(path), shown(at("d")));

  Call files = get(d, u"Files");
  ASSERT_EQ(files.result.type(), VT_DISPATCH);
  IDispatch* collection = files.result.raw().pdispVal;
  Call count = get(collection, u"Count");
  ASSERT_EQ(count.status, S_OK);
  EXPECT_EQ(count.result.raw().lVal, 1);
  // Both flags together, as a late-bound caller passes them when collection("x.txt") could be a
  // property or a method.
  Call item = invoke(collection, DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                     {com::Variant::text(u"x.txt")});
  ASSERT_EQ(item.status, S_OK);
  Call size = get(item.result.raw().pdispVal, u"Size");
  ASSERT_EQ(size.status, S_OK);
  EXPECT_EQ(size.result.type(), VT_I4);
  EXPECT_EQ(size.result.raw().lVal, 5);

  // The id that a For Each loop asks for. The result is a bare IUnknown, so the enumerator has to
  // be queried from it.
  Call listed = invoke(collection, DISPID_NEWENUM, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {});
  ASSERT_EQ(listed.status, S_OK);
  ASSERT_EQ(listed.result.type(), VT_UNKNOWN);
  com::ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(listed.result.raw().punkVal->QueryInterface(IID_IEnumVARIANT, e.put_void()), S_OK);
  VARIANT v;
  ASSERT_EQ(e->Next(1, &v, nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_DISPATCH);
  VariantClear(&v);

  Call drive = method(script_.get(), u"GetDrive", {com::Variant::text(u"c")});
  ASSERT_EQ(drive.status, S_OK);
  // The default member of a drive is its path, hence "C:" with the colon and not the bare letter.
  Call letter = invoke(drive.result.raw().pdispVal, DISPID_VALUE, DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(text_of(letter), "C:");
}

// Where the dispatch itself refuses, its code is the status and scode stays S_OK. Where the member
// ran and refused, the status is DISP_E_EXCEPTION and scode has the reason. So "temp" is a type
// mismatch, while 3 has the right type but is out of range.
TEST_F(LateBoundTest, TheDispatchRefusesMisfitsAndTheMembersRefuseValuesOutOfRange) {
  const struct {
    const char16_t* member;
    std::vector<com::Variant> arguments;
    HRESULT status;
    HRESULT scode;
  } cases[] = {
      {u"FileExists", {}, DISP_E_BADPARAMCOUNT, S_OK},
      {u"BuildPath", {com::Variant::text(u"a")}, DISP_E_BADPARAMCOUNT, S_OK},
      {u"GetSpecialFolder", {com::Variant::text(u"temp")}, DISP_E_TYPEMISMATCH, S_OK},
      {u"GetSpecialFolder", {com::Variant::i4(3)}, DISP_E_EXCEPTION, CTL_E_ILLEGALFUNCTIONCALL},
      {u"GetFolder", {com::Variant::text(u"Q:\\nowhere")}, DISP_E_EXCEPTION, CTL_E_PATHNOTFOUND},
      {u"GetDrive", {com::Variant::text(u"$:\\")}, DISP_E_EXCEPTION, CTL_E_ILLEGALFUNCTIONCALL},
  };
  for (const auto& c : cases) {
    Call result = method(script_.get(), c.member, c.arguments);
    EXPECT_EQ(result.status, c.status) << bytes_of(com::Bstr(c.member).get());
    EXPECT_EQ(result.scode, c.scode) << bytes_of(com::Bstr(c.member).get());
  }
  Call mismatch = method(script_.get(), u"GetSpecialFolder", {com::Variant::text(u"temp")});
  // The index counts in the array given to Invoke. With a single argument it is 0, and the preset
  // 99 shows that Invoke wrote it.
  EXPECT_EQ(mismatch.arg_error, 0u);
}

TEST_F(LateBoundTest, TextStreamsOpenWithTheirDefaults) {
  Call created = method(script_.get(), u"CreateTextFile", {text(at("t.txt"))});
  ASSERT_EQ(created.status, S_OK);
  ASSERT_EQ(created.result.type(), VT_DISPATCH);
  IDispatch* stream = created.result.raw().pdispVal;
  ASSERT_EQ(method(stream, u"WriteLine", {com::Variant::text(u"one")}).status, S_OK);
  // Without its argument WriteLine writes just the line end, so the file holds "one", its line end
  // and one empty line.
  ASSERT_EQ(method(stream, u"WriteLine", {}).status, S_OK);
  ASSERT_EQ(method(stream, u"Close", {}).status, S_OK);
  EXPECT_EQ(read_file(at("t.txt")), "one\r\n\r\n");

  Call opened = method(script_.get(), u"OpenTextFile", {text(at("t.txt"))});
  ASSERT_EQ(opened.status, S_OK);
  Call line = method(opened.result.raw().pdispVal, u"ReadLine", {});
  EXPECT_EQ(text_of(line), "one");
  Call file = method(script_.get(), u"GetFile", {text(at("t.txt"))});
  // The stream from OpenTextFile is still held in opened while this one appends. "end" lands after
  // the seven bytes already there.
  Call as_stream = method(file.result.raw().pdispVal, u"OpenAsTextStream", {},
                          {{u"iomode", com::Variant::i4(ForAppending)}});
  ASSERT_EQ(as_stream.status, S_OK);
  ASSERT_EQ(method(as_stream.result.raw().pdispVal, u"Write", {com::Variant::text(u"end")}).status,
            S_OK);
  ASSERT_EQ(method(as_stream.result.raw().pdispVal, u"Close", {}).status, S_OK);
  EXPECT_EQ(read_file(at("t.txt")), "one\r\n\r\nend");
}

}  // namespace
}  // namespace ostrel::scripting::testing

// The bytes of a type library.
//
// Layout (little-endian throughout): the magic "OSTL", the format's major and minor version
// (16 bits each), the byte count of everything after this 12-byte header (32 bits), then the
// library record, its imports, its external types and its types, each list preceded by its
// count. A text is a 32-bit count of UTF-16 units followed by the units.
//
// Format 1.1 adds a parameter's referenced type and default value, a result's pointee and
// referenced type, and a type's variables (an enum's constants). The encoder writes 1.0 for
// a library that uses none of them, so a library made before 1.1 keeps its bytes; the decoder
// reads both and refuses a later minor version, whose additions it would misread. Every read checks
// the bytes left first and every count is weighed against them before anything is allocated,
// so a damaged or hostile file costs at most its own size and is refused with the first fault.
#include <cstring>
#include <string>

#include "ostrel/com/error.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"

namespace ostrel::com {
namespace {

constexpr char kMagic[4] = {'O', 'S', 'T', 'L'};
constexpr WORD kFormatMajor = 1;
constexpr WORD kFormatMinorPlain = 0;
// Also the newest minor version that the decoder accepts, so raising it affects both directions.
constexpr WORD kFormatMinorExtended = 1;
// Magic 4, versions 2 + 2, size 4. The size field thus sits at byte 8, where the encoder fills it
// in last.
constexpr size_t kHeaderSize = 12;
// Texts longer than this are a damaged file, not a name.
constexpr uint32_t kMaxTextUnits = 0x10000;

// ---- writing ----

class Writer {
 public:
  // Low byte first whatever the host's own order: 0x1234 goes out as 34 12. The wider integers are
  // built from this method, so they follow the same order.
  void u16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  // The first three fields are integers and follow the format's byte order; Data4 is an array of
  // bytes and goes out as it is.
  void guid(const GUID& g) {
    u32(g.Data1);
    u16(g.Data2);
    u16(g.Data3);
    bytes_.insert(bytes_.end(), g.Data4, g.Data4 + 8);
  }
  // The count fits 32 bits because check_model has held the texts to kMaxTextUnits before any
  // writing begins.
  void text(const std::u16string& s) {
    u32(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) u16(c);
  }
  void raw(const void* data, size_t size) {
    auto p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  // A mutable reference, since the encoder patches the size field in place and then moves the
  // buffer out.
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// ---- reading ----

[[noreturn]] void refuse(HRESULT code, const std::string& what) {
  throw ComError(code, u"Type library: " + utf8_to_utf16_lossy(what));
}
// Used by the reader and by the model checks alike. While decoding, the exception goes straight to
// the caller; encode_type_library catches it and keeps only its description.
[[noreturn]] void invalid(const std::string& what) {
  refuse(TYPE_E_INVDATAREAD, what);
}

// Walks a borrowed buffer, which must outlive the reader. A read calls need first, then takes the
// bytes, then advances, so a short buffer throws before anything past its end is touched. The
// `field` argument serves only to name the place in the error message.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}

  size_t left() const { return left_; }
  uint16_t u16(const char* field) {
    need(2, field);
    uint16_t v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
    advance(2);
    return v;
  }
  uint32_t u32(const char* field) {
    // Two statements, because C++ does not fix the order in which the operands of | are evaluated,
    // and the low half has to be read first.
    uint32_t lo = u16(field);
    uint32_t hi = u16(field);
    return lo | (hi << 16);
  }
  uint64_t u64(const char* field) {
    uint64_t lo = u32(field);
    uint64_t hi = u32(field);
    return lo | (hi << 32);
  }
  GUID guid(const char* field) {
    GUID g{};
    g.Data1 = u32(field);
    g.Data2 = u16(field);
    g.Data3 = u16(field);
    need(8, field);
    std::memcpy(g.Data4, p_, 8);
    advance(8);
    return g;
  }
  // The length limit and then the bytes left are checked before the string is allocated, so a
  // count of 0xFFFFFFFF is refused after four bytes have been read.
  std::u16string text(const char* field) {
    uint32_t units = u32(field);
    if (units > kMaxTextUnits) invalid(std::string(field) + " is implausibly long");
    need(size_t{units} * 2, field);
    std::u16string s(units, u'\0');
    for (uint32_t i = 0; i < units; ++i)
      s[i] = static_cast<char16_t>(p_[2 * i] | (p_[2 * i + 1] << 8));
    advance(size_t{units} * 2);
    return s;
  }
  // A count of records that take at least `min_record` bytes each.
  uint32_t count(const char* field, size_t min_record, uint32_t limit) {
    uint32_t n = u32(field);
    if (n > limit) invalid(std::string(field) + " exceeds " + std::to_string(limit));
    // `limit` has capped n already, so the product stays small. With 100 bytes left and 24 per
    // import, 4 imports pass at 96 and 5 fail at 120. This is only a lower bound: the records
    // themselves are still checked as they are read.
    if (size_t{n} * min_record > left_)
      invalid(std::string(field) + " runs past the end of the data");
    return n;
  }

 private:
  void need(size_t n, const char* field) {
    if (n > left_) invalid(std::string("truncated in ") + field);
  }
  // Must follow need for the same count: `left_` is unsigned and would wrap to a huge value, after
  // which need would let everything through.
  void advance(size_t n) {
    p_ += n;
    left_ -= n;
  }
  const uint8_t* p_;
  size_t left_;
};

// Minimum encoded sizes, for weighing counts against the bytes left.
constexpr size_t kMinImport = 16 + 2 + 2 + 4;
// These sums take a text as its 4-byte count alone, the empty text. Here: import index 4, GUID 16,
// kind 2, slot count 2, name 4, which makes 28. A figure above the true minimum would refuse good
// files.
constexpr size_t kMinExternal = 4 + 16 + 2 + 2 + 4;
constexpr size_t kMinImpl = 4 + 4;
// The 1.0 size, 10 bytes. Format 1.1 adds at least 6 more, the reference and the value's type, but
// the smaller figure has to hold for both.
constexpr size_t kMinParam = 2 + 2 + 2 + 4;
// The seven 16-bit fields include the reserved one. With the identifier, two texts, the help
// context and the parameter count, the sum is 34.
constexpr size_t kMinFunction = 4 + 2 * 7 + 4 + 4 + 4 + 4;
constexpr size_t kMinType = 16 + 2 * 4 + 4 + 4 + 4 + 2 + 4 + 4;
constexpr size_t kMinVariable = 4 + 2 + 2 + 2 + 4 + 4 + 4;

// The types that stand on their own in a signature. VT_PTR and VT_USERDEFINED are absent because
// they need a pointee or a reference, which check_type examines; VT_HRESULT and VT_VOID are
// accepted only as results, by check_function.
bool is_base_type(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Decides both that a value is held in `integer` and that it takes 64 bits in the file.
// write_value and read_value branch on it, so changing the list changes the format.
bool is_integer_type(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_CY:
      return true;
    default:
      return false;
  }
}

bool is_real_type(VARTYPE vt) {
  return vt == VT_R4 || vt == VT_R8 || vt == VT_DATE;
}

// Whether `v` fits the integer type `vt` (VT_UI8 is kept in the 64 bits as they are).
bool integer_fits(VARTYPE vt, int64_t v) {
  // VT_BOOL takes only 0 and -1, the two VARIANT_BOOL values, so 1 is refused. VT_ERROR is signed:
  // the code 0x80070057 has to be held as -2147024809. The 64-bit types take whatever the field
  // can hold.
  switch (vt) {
    case VT_I1:
      return v >= INT8_MIN && v <= INT8_MAX;
    case VT_UI1:
      return v >= 0 && v <= UINT8_MAX;
    case VT_I2:
      return v >= INT16_MIN && v <= INT16_MAX;
    case VT_UI2:
      return v >= 0 && v <= UINT16_MAX;
    case VT_BOOL:
      return v == 0 || v == -1;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      return v >= INT32_MIN && v <= INT32_MAX;
    case VT_UI4:
    case VT_UINT:
      return v >= 0 && v <= UINT32_MAX;
    default:
      return true;
  }
}

bool is_valid_invkind(uint16_t k) {
  // The kinds are single bits: 1, 2, 4 and 8. The decoder's range test lets a 3 through, as it
  // lies below the limit of 9; this exact match is what refuses it.
  return k == INVOKE_FUNC || k == INVOKE_PROPERTYGET || k == INVOKE_PROPERTYPUT ||
         k == INVOKE_PROPERTYPUTREF;
}

// ---- checks shared by both directions ----

void check_text(const std::u16string& s, const std::string& what, bool required) {
  if (required && s.empty()) invalid(what + " has no name");
  // The same limit as in Reader::text, so a text that passes here when encoding can be read back.
  if (s.size() > kMaxTextUnits) invalid(what + " is implausibly long");
  if (s.find(u'\0') != std::u16string::npos) invalid(what + " holds a NUL");
}

void check_ref(const TypeLibraryModel& m, HREFTYPE ref, const std::string& what) {
  // An external reference needs only an index within range; the interface-half test below applies
  // to the library's own types.
  if (ref & TypeLibraryModel::kExternal) {
    if ((ref & ~TypeLibraryModel::kExternal) >= m.externals.size())
      invalid(what + " refers to a missing external type");
    return;
  }
  uint32_t index = ref & ~TypeLibraryModel::kInterfaceHalf;
  if (index >= m.types.size()) invalid(what + " refers to a missing type");
  if ((ref & TypeLibraryModel::kInterfaceHalf) &&
      !(m.types[index].kind == TKIND_DISPATCH && (m.types[index].flags & TYPEFLAG_FDUAL)))
    invalid(what + " refers to the interface half of a type that is not dual");
}

// A type as a parameter or result spells it: a base type, VT_USERDEFINED naming the library's
// `ref`, or VT_PTR to either, or to a pointer to `ref`.
void check_type(const TypeLibraryModel& m, VARTYPE vt, VARTYPE pointee, HREFTYPE ref,
                const std::string& what) {
  // VT_PTR with VT_BSTR is a pointer to a text; VT_PTR with VT_PTR is a pointer to a pointer to
  // the type that `ref` names; VT_I4 must come with VT_EMPTY as its pointee. `ref` is examined
  // only where a named type is involved.
  if (vt == VT_PTR) {
    if (pointee == VT_USERDEFINED || pointee == VT_PTR)
      check_ref(m, ref, what);
    else if (!is_base_type(pointee))
      invalid(what + " points at an unsupported type");
  } else if (vt == VT_USERDEFINED) {
    if (pointee != VT_EMPTY) invalid(what + " has an unsupported type");
    check_ref(m, ref, what);
  } else if (!is_base_type(vt) || pointee != VT_EMPTY) {
    invalid(what + " has an unsupported type");
  }
}

// Holds a value to the one slot its type uses. write_value stores only that slot, so something
// left in another would vanish on encoding without notice. VT_EMPTY passes here with every slot
// unused; the callers decide whether a value may be missing.
void check_value(const TypeLibraryModel::Value& v, const std::string& what) {
  if (v.vt != VT_BSTR && v.vt != VT_EMPTY && !is_integer_type(v.vt) && !is_real_type(v.vt))
    invalid(what + " has a value of an unsupported type");
  if (v.vt != VT_BSTR && !v.text.empty()) invalid(what + " has text in a value that is not text");
  if (!is_integer_type(v.vt) && v.integer != 0)
    invalid(what + " has an integer in a value that is not one");
  if (!is_real_type(v.vt) && v.real != 0) invalid(what + " has a real in a value that is not one");
  if (!integer_fits(v.vt, v.integer)) invalid(what + " has a value outside its type");
  check_text(v.text, what + "'s value", false);
}

void check_function(const TypeLibraryModel& m, const TypeLibraryModel::Type& t,
                    const TypeLibraryModel::Function& f, const std::string& what) {
  check_text(f.name, what, true);
  check_text(f.doc, what + "'s description", false);
  if (f.funckind > FUNC_DISPATCH) invalid(what + " has an unknown function kind");
  if (!is_valid_invkind(f.invkind)) invalid(what + " has an unknown invoke kind");
  if (f.callconv >= CC_MAX) invalid(what + " has an unknown calling convention");
  // Neither of these is a base type, so check_type would refuse them; they are dealt with first.
  if (f.result == VT_HRESULT || f.result == VT_VOID) {
    if (f.result_pointee != VT_EMPTY) invalid(what + " has an unsupported result type");
  } else {
    check_type(m, f.result, f.result_pointee, f.result_ref, what + "'s result");
  }
  // FUNCDESC reports the parameter count in a signed 16-bit field.
  if (f.params.size() > 0x7FFF) invalid(what + " has too many parameters");
  if (f.flags & ~0x1FFF) invalid(what + " has unknown flags");
  if (f.funckind == FUNC_VIRTUAL || f.funckind == FUNC_PUREVIRTUAL) {
    // The sign test has to come first: in the tests after it the offset turns unsigned, and -8
    // would become a huge multiple of 8 that passes both. With 8-byte pointers and 7 inherited
    // slots the lowest position allowed is 56; 48 belongs to the base interface and 60 falls
    // between slots.
    if (f.vtable_offset < 0 || f.vtable_offset % sizeof(void*) != 0 ||
        static_cast<size_t>(f.vtable_offset) < t.inherited_slots * sizeof(void*))
      invalid(what + " has a function-table position outside the interface's own slots");
  }
  for (size_t i = 0; i < f.params.size(); ++i) {
    const auto& p = f.params[i];
    std::string pw = what + " parameter " + std::to_string(i);
    check_text(p.name, pw, false);
    check_type(m, p.vt, p.pointee, p.ref, pw);
    if (p.flags & ~0x7F) invalid(pw + " has unknown flags");
    check_value(p.default_value, pw + "'s default");
    // A default of type VT_EMPTY counts as no default, so it must come without the flag.
    if ((p.default_value.vt != VT_EMPTY) != ((p.flags & PARAMFLAG_FHASDEFAULT) != 0))
      invalid(pw + " has a default value without its flag, or the flag without a value");
  }
}

void check_variables(const TypeLibraryModel::Type& t, const std::string& what) {
  if (t.variables.size() > 0xFFFF) invalid(what + " has too many variables");
  if (!t.variables.empty() && t.kind != TKIND_ENUM && t.kind != TKIND_MODULE)
    invalid(what + " declares variables, which only enums and modules hold");
  if (t.kind == TKIND_ENUM && (!t.functions.empty() || !t.impls.empty()))
    invalid(what + " is an enum with functions or implemented types");
  for (size_t i = 0; i < t.variables.size(); ++i) {
    const auto& v = t.variables[i];
    std::string vw = what + " variable " + std::to_string(i);
    check_text(v.name, vw, true);
    check_text(v.doc, vw + "'s description", false);
    if (v.varkind != VAR_CONST) invalid(vw + " is not a constant");
    if (v.flags & ~0x1FFF) invalid(vw + " has unknown flags");
    if (v.value.vt == VT_EMPTY) invalid(vw + " has no value");
    check_value(v.value, vw);
    for (size_t k = 0; k < i; ++k)
      if (t.variables[k].memid == v.memid) invalid(vw + " repeats an identifier");
  }
}

// Runs before the encoder writes its first byte and after the decoder has read its last, so both
// directions hold a model to the same rules. For the encoder it also ensures that the list counts
// fit the fields they are written to. Positions in the messages count from 0.
void check_model(const TypeLibraryModel& m) {
  check_text(m.name, "the library", true);
  check_text(m.doc, "the library's description", false);
  check_text(m.help_file, "the library's help file", false);
  if (m.syskind > SYS_WIN64) invalid("unknown target system");
  if (m.imports.size() > 0xFFFF || m.externals.size() > 0xFFFF || m.types.size() > 0xFFFF)
    invalid("too many entries");
  for (size_t i = 0; i < m.imports.size(); ++i)
    check_text(m.imports[i].name, "import " + std::to_string(i), true);
  for (size_t i = 0; i < m.externals.size(); ++i) {
    const auto& e = m.externals[i];
    std::string what = "external type " + std::to_string(i);
    check_text(e.name, what, true);
    if (e.import >= m.imports.size()) invalid(what + " names a missing import");
    if (e.kind >= TKIND_MAX) invalid(what + " has an unknown kind");
    // With 8-byte pointers the largest table allowed has 8191 slots, 65528 bytes.
    if (size_t{e.vtable_slots} * sizeof(void*) > 0xFFFF)
      invalid(what + " has too large a function table");
  }
  for (size_t i = 0; i < m.types.size(); ++i) {
    const auto& t = m.types[i];
    std::string what = "type " + std::to_string(i);
    check_text(t.name, what, true);
    check_text(t.doc, what + "'s description", false);
    if (t.kind >= TKIND_MAX) invalid(what + " has an unknown kind");
    if (t.functions.size() > 0xFFFF || t.impls.size() > 0xFFFF)
      invalid(what + " has too many entries");
    // Other kinds are not limited to one: a coclass, for instance, lists each interface it
    // implements.
    if ((t.kind == TKIND_INTERFACE || t.kind == TKIND_DISPATCH) && t.impls.size() > 1)
      invalid(what + " derives from more than one interface");
    // The function table must fit the 16-bit size that TYPEATTR reports.
    if ((size_t{t.inherited_slots} + t.functions.size()) * sizeof(void*) > 0xFFFF)
      invalid(what + " has too large a function table");
    for (size_t j = 0; j < t.impls.size(); ++j)
      check_ref(m, t.impls[j].ref, what + " implemented type " + std::to_string(j));
    for (size_t j = 0; j < t.functions.size(); ++j) {
      const auto& f = t.functions[j];
      check_function(m, t, f, what + " function " + std::to_string(j));
      // A property's getter and setter share an identifier, so it is the pair with the invoke kind
      // that must be unique. The search is quadratic, but the table check above has already
      // bounded the number of functions, to 8191 with 8-byte pointers.
      for (size_t k = 0; k < j; ++k)
        if (t.functions[k].memid == f.memid && t.functions[k].invkind == f.invkind)
          invalid(what + " function " + std::to_string(j) + " repeats an identifier");
    }
    check_variables(t, what);
  }
}

// Whether the model holds anything that format 1.0 cannot carry.
bool needs_extended_format(const TypeLibraryModel& m) {
  // Has to cover what the encoder writes under `extended`: a field missing here would be dropped
  // silently whenever the rest of the library fits 1.0. A single hit moves the whole library to
  // 1.1.
  for (const auto& t : m.types) {
    if (!t.variables.empty()) return true;
    for (const auto& f : t.functions) {
      if (f.result_pointee != VT_EMPTY || f.result_ref != 0) return true;
      for (const auto& p : f.params)
        if (p.ref != 0 || p.default_value.vt != VT_EMPTY) return true;
    }
  }
  return false;
}

// A type tag, then the payload that the tag implies: a VT_I2 takes 2 + 8 bytes, as integers are
// widened to 64 bits, and VT_EMPTY takes 2 alone. Reals travel as their bit pattern, so they come
// back exactly.
void write_value(Writer& w, const TypeLibraryModel::Value& v) {
  w.u16(v.vt);
  if (is_integer_type(v.vt)) {
    w.u64(static_cast<uint64_t>(v.integer));
  } else if (is_real_type(v.vt)) {
    uint64_t bits;
    std::memcpy(&bits, &v.real, sizeof bits);
    w.u64(bits);
  } else if (v.vt == VT_BSTR) {
    w.text(v.text);
  }
}

// The mirror of write_value. A tag outside the three groups reads no payload here; if the rest can
// still be read, check_value refuses an unsupported one at the end.
TypeLibraryModel::Value read_value(Reader& r, const char* field) {
  TypeLibraryModel::Value v;
  v.vt = r.u16(field);
  if (is_integer_type(v.vt)) {
    v.integer = static_cast<int64_t>(r.u64(field));
  } else if (is_real_type(v.vt)) {
    uint64_t bits = r.u64(field);
    std::memcpy(&v.real, &bits, sizeof bits);
  } else if (v.vt == VT_BSTR) {
    v.text = r.text(field);
  }
  return v;
}

// An enumerated field, refused before the cast when its value is not one the enum holds.
template <class E>
E enumerated(uint16_t value, uint16_t limit, const char* what) {
  // `limit` is exclusive, which is why callers pass the last enumerator plus one, or the enum's
  // MAX value.
  if (value >= limit) invalid(std::string(what) + " has an unknown value " + std::to_string(value));
  return static_cast<E>(value);
}

}  // namespace

// Writes the header with a size of zero, then the records, then fills the size in. Only their
// order tells the fields apart in the file, so a change to the sequence here needs the same change
// in decode_type_library.
std::vector<uint8_t> encode_type_library(const TypeLibraryModel& m) {
  try {
    check_model(m);
  } catch (const ComError& e) {
    // The fault lies in the caller's model and not in a file's data, hence another code with the
    // same description.
    throw ComError(E_INVALIDARG, e.description());
  }
  const bool extended = needs_extended_format(m);
  Writer w;
  w.raw(kMagic, 4);
  w.u16(kFormatMajor);
  w.u16(extended ? kFormatMinorExtended : kFormatMinorPlain);
  w.u32(0);  // the size, filled in below

  w.guid(m.libid);
  w.u32(m.lcid);
  w.u16(static_cast<uint16_t>(m.syskind));
  w.u16(m.major);
  w.u16(m.minor);
  w.u16(m.flags);
  w.text(m.name);
  w.text(m.doc);
  w.text(m.help_file);
  w.u32(m.help_context);

  w.u32(static_cast<uint32_t>(m.imports.size()));
  for (const auto& i : m.imports) {
    w.guid(i.libid);
    w.u16(i.major);
    w.u16(i.minor);
    w.text(i.name);
  }
  w.u32(static_cast<uint32_t>(m.externals.size()));
  for (const auto& e : m.externals) {
    w.u32(e.import);
    w.guid(e.guid);
    w.u16(static_cast<uint16_t>(e.kind));
    w.u16(e.vtable_slots);
    w.text(e.name);
  }
  w.u32(static_cast<uint32_t>(m.types.size()));
  for (const auto& t : m.types) {
    w.guid(t.guid);
    w.u16(static_cast<uint16_t>(t.kind));
    w.u16(t.flags);
    w.u16(t.major);
    w.u16(t.minor);
    w.text(t.name);
    w.text(t.doc);
    w.u32(t.help_context);
    w.u16(t.inherited_slots);
    w.u32(static_cast<uint32_t>(t.impls.size()));
    for (const auto& i : t.impls) {
      w.u32(i.ref);
      w.u32(static_cast<uint32_t>(i.flags));
    }
    w.u32(static_cast<uint32_t>(t.functions.size()));
    for (const auto& f : t.functions) {
      // Signed fields travel as their two's complement bits and the decoder casts them back: an
      // identifier of -4 goes out as FC FF FF FF.
      w.u32(static_cast<uint32_t>(f.memid));
      w.u16(static_cast<uint16_t>(f.funckind));
      w.u16(static_cast<uint16_t>(f.invkind));
      w.u16(static_cast<uint16_t>(f.callconv));
      w.u16(static_cast<uint16_t>(f.vtable_offset));
      w.u16(f.flags);
      w.u16(f.result);
      w.u16(0);  // reserved
      w.text(f.name);
      w.text(f.doc);
      w.u32(f.help_context);
      w.u32(static_cast<uint32_t>(f.params.size()));
      for (const auto& p : f.params) {
        w.u16(p.vt);
        w.u16(p.pointee);
        w.u16(p.flags);
        w.text(p.name);
        // The version holds for the whole file, so in 1.1 these fields follow every parameter,
        // even one that has no reference and no default.
        if (extended) {
          w.u32(p.ref);
          write_value(w, p.default_value);
        }
      }
      if (extended) {
        w.u16(f.result_pointee);
        w.u32(f.result_ref);
      }
    }
    if (extended) {
      w.u32(static_cast<uint32_t>(t.variables.size()));
      for (const auto& v : t.variables) {
        w.u32(static_cast<uint32_t>(v.memid));
        w.u16(static_cast<uint16_t>(v.varkind));
        w.u16(v.flags);
        write_value(w, v.value);
        w.text(v.name);
        w.text(v.doc);
        w.u32(v.help_context);
      }
    }
  }
  auto& bytes = w.bytes();
  uint32_t payload = static_cast<uint32_t>(bytes.size() - kHeaderSize);
  // The size field is bytes 8 to 11, low byte first: a payload of 300 goes in as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(payload >> (8 * i));
  // `bytes` is a reference to the writer's member, so without the move the whole buffer would be
  // copied.
  return std::move(bytes);
}

TypeLibraryModel decode_type_library(const uint8_t* data, size_t size) {
  // The size is tested before memcmp, so the magic is compared only when a full header is there.
  if (!data || size < kHeaderSize || std::memcmp(data, kMagic, 4) != 0)
    refuse(TYPE_E_CANTLOADLIBRARY, "not a type library");
  Reader header(data + 4, kHeaderSize - 4);
  WORD format_major = header.u16("the header");
  WORD format_minor = header.u16("the header");
  uint32_t payload = header.u32("the header");
  // Tested before the size and the records, so a file of a later format is reported as unsupported
  // and not as damaged.
  if (format_major != kFormatMajor || format_minor > kFormatMinorExtended)
    refuse(TYPE_E_UNSUPFORMAT, "format version " + std::to_string(format_major) + "." +
                                   std::to_string(format_minor) + " is not supported");
  const bool extended = format_minor == kFormatMinorExtended;
  // The subtraction cannot wrap, as `size` is at least 12 by now. Asking for equality refuses a
  // file that was cut short as well as one with bytes appended.
  if (payload != size - kHeaderSize) invalid("the recorded size does not match the data");

  Reader r(data + kHeaderSize, payload);
  TypeLibraryModel m;
  m.libid = r.guid("the library record");
  m.lcid = r.u32("the library record");
  m.syskind = enumerated<SYSKIND>(r.u16("the library record"), SYS_WIN64 + 1, "the target system");
  m.major = r.u16("the library record");
  m.minor = r.u16("the library record");
  m.flags = r.u16("the library record");
  m.name = r.text("the library's name");
  m.doc = r.text("the library's description");
  m.help_file = r.text("the library's help file");
  m.help_context = r.u32("the library record");

  m.imports.resize(r.count("the import count", kMinImport, 0xFFFF));
  for (auto& i : m.imports) {
    i.libid = r.guid("an import");
    i.major = r.u16("an import");
    i.minor = r.u16("an import");
    i.name = r.text("an import's name");
  }
  m.externals.resize(r.count("the external type count", kMinExternal, 0xFFFF));
  for (auto& e : m.externals) {
    e.import = r.u32("an external type");
    e.guid = r.guid("an external type");
    e.kind = enumerated<TYPEKIND>(r.u16("an external type"), TKIND_MAX, "an external type's kind");
    e.vtable_slots = r.u16("an external type");
    e.name = r.text("an external type's name");
  }
  m.types.resize(r.count("the type count", kMinType, 0xFFFF));
  for (auto& t : m.types) {
    t.guid = r.guid("a type");
    t.kind = enumerated<TYPEKIND>(r.u16("a type"), TKIND_MAX, "a type's kind");
    t.flags = r.u16("a type");
    t.major = r.u16("a type");
    t.minor = r.u16("a type");
    t.name = r.text("a type's name");
    t.doc = r.text("a type's description");
    t.help_context = r.u32("a type");
    t.inherited_slots = r.u16("a type");
    t.impls.resize(r.count("a type's implemented type count", kMinImpl, 0xFFFF));
    for (auto& i : t.impls) {
      i.ref = r.u32("an implemented type");
      i.flags = static_cast<INT>(r.u32("an implemented type"));
    }
    t.functions.resize(r.count("a type's function count", kMinFunction, 0xFFFF));
    for (auto& f : t.functions) {
      f.memid = static_cast<MEMBERID>(r.u32("a function"));
      f.funckind = enumerated<FUNCKIND>(r.u16("a function"), FUNC_DISPATCH + 1, "a function kind");
      f.invkind =
          enumerated<INVOKEKIND>(r.u16("a function"), INVOKE_PROPERTYPUTREF + 1, "an invoke kind");
      f.callconv = enumerated<CALLCONV>(r.u16("a function"), CC_MAX, "a calling convention");
      f.vtable_offset = static_cast<SHORT>(r.u16("a function"));
      f.flags = r.u16("a function");
      f.result = r.u16("a function");
      // The reserved field is read and dropped, which keeps the position right for the name that
      // follows.
      r.u16("a function");
      f.name = r.text("a function's name");
      f.doc = r.text("a function's description");
      f.help_context = r.u32("a function");
      f.params.resize(r.count("a function's parameter count", kMinParam, 0x7FFF));
      for (auto& p : f.params) {
        p.vt = r.u16("a parameter");
        p.pointee = r.u16("a parameter");
        p.flags = r.u16("a parameter");
        p.name = r.text("a parameter's name");
        if (extended) {
          p.ref = r.u32("a parameter");
          p.default_value = read_value(r, "a parameter's default");
        }
      }
      if (extended) {
        f.result_pointee = r.u16("a function's result");
        f.result_ref = r.u32("a function's result");
      }
    }
    if (extended) {
      t.variables.resize(r.count("a type's variable count", kMinVariable, 0xFFFF));
      for (auto& v : t.variables) {
        v.memid = static_cast<MEMBERID>(r.u32("a variable"));
        v.varkind = enumerated<VARKIND>(r.u16("a variable"), VAR_DISPATCH + 1, "a variable kind");
        v.flags = r.u16("a variable");
        v.value = read_value(r, "a variable's value");
        v.name = r.text("a variable's name");
        v.doc = r.text("a variable's description");
        v.help_context = r.u32("a variable");
      }
    }
  }
  // The recorded size has matched already, so leftover bytes mean that the counts and the records
  // disagree.
  if (r.left() != 0) invalid("bytes left over after the last type");
  // Has to wait for the whole model: a reference may name a type further down the list, so its
  // index can be judged only once all the types are in.
  check_model(m);
  return m;
}

}  // namespace ostrel::com

// Standard descriptions of the statuses this system reports.
#include "ostrel/com/error.h"

namespace ostrel::com {

namespace {

// One row of the table below. Both fields are constants, so the whole table is built at compile
// time and can be read before any dynamic initialisation has run.
struct StatusText {
  HRESULT code;
  // NUL-terminated and never null: describe_status turns it into a view by measuring up to the
  // NUL.
  const char16_t* text;
};

// A run-time error of the control facility by its number, as scripts see it (70, 76, ...).
constexpr HRESULT control_error(unsigned number) {
  // The low 16 bits of the base are zero, so a number below 0x10000 lands there unchanged: 70 is
  // 0x46 and gives 0x800A0046, 76 is 0x4C and gives 0x800A004C. The cast is needed because the
  // value is above the largest positive HRESULT, and a braced table row would reject the
  // narrowing.
  return static_cast<HRESULT>(0x800A0000u | number);
}

// The one table: every status this system reports, with the platform's text for it. Callers
// that need a description (the interface boundaries, the scripting service, the Python client
// through OstrelDescribeStatus) read it here.
constexpr StatusText kTexts[] = {
    {CTL_E_ILLEGALFUNCTIONCALL, u"Invalid procedure call or argument"},
    {CTL_E_BADFILENAMEORNUMBER, u"Bad file name or number"},
    {CTL_E_FILENOTFOUND, u"File not found"},
    {control_error(54), u"Bad file mode"},
    {control_error(57), u"Device I/O error"},
    {CTL_E_FILEALREADYEXISTS, u"File already exists"},
    {CTL_E_DISKFULL, u"Disk full"},
    {control_error(62), u"Input past end of file"},
    {control_error(67), u"Too many files"},
    {control_error(68), u"Device unavailable"},
    {CTL_E_PERMISSIONDENIED, u"Permission denied"},
    {control_error(71), u"Disk not ready"},
    {control_error(74), u"Can't rename with different drive"},
    {CTL_E_PATHFILEACCESSERROR, u"Path/File access error"},
    {CTL_E_PATHNOTFOUND, u"Path not found"},
    {CTL_E_OBJECTNOTSET, u"Object variable or With block variable not set"},
    {CTL_E_CANTCREATEOBJECT, u"ActiveX component can't create object"},

    {E_NOTIMPL, u"Not implemented"},
    {E_NOINTERFACE, u"No such interface supported"},
    {E_POINTER, u"Invalid pointer"},
    {E_ABORT, u"Operation aborted"},
    {E_FAIL, u"Unspecified error"},
    {E_UNEXPECTED, u"Catastrophic failure"},
    {E_ACCESSDENIED, u"Access is denied"},
    {E_HANDLE, u"The handle is invalid"},
    {E_OUTOFMEMORY, u"Out of memory"},
    {E_INVALIDARG, u"The parameter is incorrect"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"The system cannot find the file specified"},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), u"The system cannot find the path specified"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), u"The data is invalid"},
    {HRESULT_FROM_WIN32(ERROR_BAD_FORMAT),
     u"An attempt was made to load a program with an "
     u"incorrect format"},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), u"The specified module could not be found"},
    {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), u"The specified procedure could not be found"},
    {HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION),
     u"The process cannot access the file because "
     u"another process has locked a portion of it"},

    {RPC_E_CHANGED_MODE, u"Cannot change thread mode after it is set"},
    {static_cast<HRESULT>(0x80010108), u"The object invoked has disconnected from its clients"},
    {RPC_E_WRONG_THREAD,
     u"The application called an interface that was marshalled for a "
     u"different thread"},

    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation"},
    {CLASS_E_CLASSNOTAVAILABLE, u"ClassFactory cannot supply requested class"},
    {REGDB_E_READREGDB, u"Could not read key from registry"},
    {REGDB_E_WRITEREGDB, u"Could not write key to registry"},
    {REGDB_E_KEYMISSING, u"Could not find the key in the registry"},
    {REGDB_E_INVALIDVALUE, u"Invalid value for registry"},
    {REGDB_E_CLASSNOTREG, u"Class not registered"},
    {REGDB_E_IIDNOTREG, u"Interface not registered"},
    // 0x80040200 and 0x80040201 are shared by the connection and self-registration facilities;
    // the connection meaning is the one a running component reports.
    {CONNECT_E_NOCONNECTION, u"No connection for this connection ID"},
    {CONNECT_E_ADVISELIMIT, u"Limit of connections has been reached"},
    {CONNECT_E_CANNOTCONNECT, u"Connection attempt failed"},
    {CO_E_NOTINITIALIZED, u"CoInitialize has not been called"},
    {CO_E_CLASSSTRING, u"Invalid class string"},
    {CO_E_APPNOTFOUND, u"Application not found"},
    {CO_E_DLLNOTFOUND, u"DLL for class not found"},
    {CO_E_ERRORINDLL, u"Error in the DLL"},
    {CO_E_OBJNOTREG, u"Object is not registered"},

    {DISP_E_UNKNOWNINTERFACE, u"Unknown interface"},
    {DISP_E_MEMBERNOTFOUND, u"Member not found"},
    {DISP_E_PARAMNOTFOUND, u"Parameter not found"},
    {DISP_E_TYPEMISMATCH, u"Type mismatch"},
    {DISP_E_UNKNOWNNAME, u"Unknown name"},
    {DISP_E_NONAMEDARGS, u"No named arguments"},
    {DISP_E_BADVARTYPE, u"Bad variable type"},
    {DISP_E_EXCEPTION, u"Exception occurred"},
    {DISP_E_OVERFLOW, u"Out of present range"},
    {DISP_E_BADINDEX, u"Invalid index"},
    {DISP_E_UNKNOWNLCID, u"Unknown language"},
    {DISP_E_BADPARAMCOUNT, u"Invalid number of parameters"},
    {DISP_E_PARAMNOTOPTIONAL, u"Parameter not optional"},

    {TYPE_E_INVDATAREAD, u"Old format or invalid type library"},
    {TYPE_E_UNSUPFORMAT, u"Old format or invalid type library"},
    {TYPE_E_REGISTRYACCESS, u"Error accessing the OLE registry"},
    {TYPE_E_LIBNOTREGISTERED, u"Library not registered"},
    {TYPE_E_ELEMENTNOTFOUND, u"Element not found"},
    {TYPE_E_CANTLOADLIBRARY, u"Error loading type library/DLL"},
};

}  // namespace

// The view points into a string literal, so it stays valid for the life of the program and the
// caller frees nothing. ComError::from_status falls back on it when the thread's error info gives
// no description; E_FAIL then reads "0x80004005: Unspecified error".
std::u16string_view describe_status(HRESULT code) {
  // A linear scan in table order, so if two rows had the same code the earlier one would win. A
  // new row whose code is already listed under another name would therefore never be reached.
  for (const StatusText& entry : kTexts)
    if (entry.code == code) return entry.text;
  // A code without a row, S_OK among them, gives an empty view and not a placeholder text. Callers
  // test for that: what_text then shows the hexadecimal code alone.
  return {};
}

}  // namespace ostrel::com

// The C form of describe_status. The string returned is a fresh allocation that the caller owns
// and releases with SysFreeString. Null means that the status has no row or that the allocation
// failed; the two are not told apart.
extern "C" BSTR OstrelDescribeStatus(HRESULT code) {
  const std::u16string_view text = ostrel::com::describe_status(code);
  // No row has an empty text, so empty can only mean an unlisted code. Without this test such a
  // code would come back as an allocated string of length zero.
  if (text.empty()) return nullptr;
  // The length is in UTF-16 units, not bytes: "File not found" passes 14, and the string holds 28
  // bytes before its terminator.
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

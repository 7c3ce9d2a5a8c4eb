"""The component runtime's binary interface as ctypes sees it.

Interfaces are C++ classes without a virtual destructor, so an interface pointer points at one
word, the address of a table of function pointers in the platform's method order (IUnknown's
three first, then each derived interface's own); every method takes the interface pointer as
its first argument and returns an HRESULT, a signed 32-bit status. Layouts are those of the
platform on 64-bit Linux: GUID 16 bytes, VARIANT 24, EXCEPINFO 64, DISPPARAMS 24.
"""

import ctypes
from ctypes import (POINTER, Structure, Union, c_double, c_float, c_int8, c_int16, c_int32,
                    c_int64, c_uint8, c_uint16, c_uint32, c_uint64, c_void_p)

HRESULT = c_int32


class GUID(Structure):
    _fields_ = [("Data1", c_uint32), ("Data2", c_uint16), ("Data3", c_uint16),
                ("Data4", c_uint8 * 8)]

    @classmethod
    def parse(cls, text):
        """A GUID from its registry form, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"."""
        digits = text.strip("{}").replace("-", "")
        if len(digits) != 32:
            raise ValueError(f"not a GUID: {text!r}")
        tail = bytes.fromhex(digits[16:])
        return cls(int(digits[:8], 16), int(digits[8:12], 16), int(digits[12:16], 16),
                   (c_uint8 * 8)(*tail))

    def __bytes__(self):
        return ctypes.string_at(ctypes.addressof(self), ctypes.sizeof(self))

    def __str__(self):
        tail = bytes(self.Data4).hex().upper()
        return (f"{{{self.Data1:08X}-{self.Data2:04X}-{self.Data3:04X}-{tail[:4]}-"
                f"{tail[4:]}}}")


def iid(text):
    return GUID.parse(text)


IID_NULL = GUID()
IID_IUnknown = iid("{00000000-0000-0000-C000-000000000046}")
IID_IDispatch = iid("{00020400-0000-0000-C000-000000000046}")
IID_IErrorInfo = iid("{1CF2B120-547D-101B-8E65-08002B2BD119}")
IID_IConnectionPointContainer = iid("{B196B284-BAB4-101A-B69C-00AA00341D07}")
IID_IConnectionPoint = iid("{B196B286-BAB4-101A-B69C-00AA00341D07}")
IID_IPropertyNotifySink = iid("{9BFBBC02-EFF1-101A-84ED-00AA00341D07}")
IID_IPersistPropertyBag = iid("{37D84F60-42CB-11CE-8135-00AA004BB851}")
IID_IPropertyBag = iid("{55272A00-42CB-11CE-8135-00AA004BB851}")
IID_IOstrelSite = iid("{5C506567-7737-49C3-B737-367A31E833FA}")
IID_IOstrelControl = iid("{00307744-313A-4212-8913-85A704227E17}")

# Statuses, as unsigned numbers.
S_OK = 0
S_FALSE = 1
E_NOINTERFACE = 0x80004002
E_POINTER = 0x80004003
E_UNEXPECTED = 0x8000FFFF
E_INVALIDARG = 0x80070057
DISP_E_MEMBERNOTFOUND = 0x80020003
DISP_E_UNKNOWNNAME = 0x80020006
DISP_E_BADVARTYPE = 0x80020008
DISP_E_EXCEPTION = 0x80020009
DISP_E_OVERFLOW = 0x8002000A
RPC_E_CHANGED_MODE = 0x80010106
RPC_E_DISCONNECTED = 0x80010108
RPC_E_WRONG_THREAD = 0x8001010E
FACILITY_CONTROL = 10

COINIT_APARTMENTTHREADED = 0x2
CLSCTX_INPROC_SERVER = 0x1
DISPATCH_METHOD = 0x1
DISPATCH_PROPERTYGET = 0x2
DISPATCH_PROPERTYPUT = 0x4
DISPID_PROPERTYPUT = -3

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR = 0, 1, 2, 3, 4, 5, 6, 7, 8
VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN = 9, 10, 11, 12, 13
VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT = 16, 17, 18, 19, 20, 21, 22, 23
VT_BYREF = 0x4000
VARIANT_TRUE = -1

INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF = 1, 2, 4, 8
PARAMFLAG_FIN, PARAMFLAG_FOUT, PARAMFLAG_FLCID, PARAMFLAG_FRETVAL = 0x1, 0x2, 0x4, 0x8
PARAMFLAG_FOPT, PARAMFLAG_FHASDEFAULT = 0x10, 0x20
FUNCFLAG_FRESTRICTED, FUNCFLAG_FHIDDEN = 0x1, 0x40
VT_PTR, VT_SAFEARRAY, VT_USERDEFINED, VT_HRESULT, VT_VOID = 26, 27, 29, 25, 24
TKIND_ENUM, TKIND_MODULE = 0, 2
VAR_CONST = 2
DISPID_VALUE, DISPID_NEWENUM = 0, -4
DISP_E_PARAMNOTFOUND = 0x80020004
DISP_E_TYPEMISMATCH = 0x80020005
DISP_E_BADPARAMCOUNT = 0x8002000E
DISP_E_NONAMEDARGS = 0x80020007


class _VariantValue(Union):
    _fields_ = [("llVal", c_int64), ("lVal", c_int32), ("bVal", c_uint8), ("iVal", c_int16),
                ("fltVal", c_float), ("dblVal", c_double), ("boolVal", c_int16),
                ("scode", c_int32), ("cyVal", c_int64), ("date", c_double),
                ("bstrVal", c_void_p), ("punkVal", c_void_p), ("pdispVal", c_void_p),
                ("byref", c_void_p), ("cVal", c_int8), ("uiVal", c_uint16), ("ulVal", c_uint32),
                ("ullVal", c_uint64), ("intVal", c_int32), ("uintVal", c_uint32),
                ("record", c_void_p * 2)]


class VARIANT(Structure):
    _anonymous_ = ("value",)
    _fields_ = [("vt", c_uint16), ("wReserved1", c_uint16), ("wReserved2", c_uint16),
                ("wReserved3", c_uint16), ("value", _VariantValue)]


class DISPPARAMS(Structure):
    _fields_ = [("rgvarg", POINTER(VARIANT)), ("rgdispidNamedArgs", POINTER(c_int32)),
                ("cArgs", c_uint32), ("cNamedArgs", c_uint32)]


class EXCEPINFO(Structure):
    _fields_ = [("wCode", c_uint16), ("wReserved", c_uint16), ("bstrSource", c_void_p),
                ("bstrDescription", c_void_p), ("bstrHelpFile", c_void_p),
                ("dwHelpContext", c_uint32), ("pvReserved", c_void_p),
                ("pfnDeferredFillIn", c_void_p), ("scode", c_int32)]


class CallRecord(Structure):
    """What a call without arguments (OstrelInvokeWithoutArguments) keeps from call to call:
    the object, the locale, and where the result, the exception record and a short text go."""
    # Addresses as plain numbers: whoever makes a record keeps what it points at.
    _fields_ = [("object", c_void_p), ("locale", c_uint32), ("text_capacity", c_uint32),
                ("result", c_void_p), ("excepinfo", c_void_p), ("text", c_void_p)]


class TYPEDESC(Structure):
    _fields_ = [("pointee", c_void_p), ("vt", c_uint16)]


class ELEMDESC(Structure):
    # The second half is a PARAMDESC for a parameter: its default's record, then its flags.
    _fields_ = [("tdesc", TYPEDESC), ("pparamdescex", c_void_p), ("wFlags", c_uint16)]


class PARAMDESCEX(Structure):
    _fields_ = [("cBytes", c_uint32), ("varDefaultValue", VARIANT)]


class VARDESC(Structure):
    _fields_ = [("memid", c_int32), ("lpstrSchema", c_void_p), ("lpvarValue", c_void_p),
                ("elemdescVar", ELEMDESC), ("wVarFlags", c_uint16), ("varkind", c_int32)]


class TYPEATTR(Structure):
    _fields_ = [("guid", GUID), ("lcid", c_uint32), ("dwReserved", c_uint32),
                ("memidConstructor", c_int32), ("memidDestructor", c_int32),
                ("lpstrSchema", c_void_p), ("cbSizeInstance", c_uint32), ("typekind", c_int32),
                ("cFuncs", c_uint16), ("cVars", c_uint16), ("cImplTypes", c_uint16),
                ("cbSizeVft", c_uint16), ("cbAlignment", c_uint16), ("wTypeFlags", c_uint16),
                ("wMajorVerNum", c_uint16), ("wMinorVerNum", c_uint16),
                ("tdescAlias", TYPEDESC), ("idldescType", c_void_p * 2)]


class TLIBATTR(Structure):
    _fields_ = [("guid", GUID), ("lcid", c_uint32), ("syskind", c_int32),
                ("wMajorVerNum", c_uint16), ("wMinorVerNum", c_uint16), ("wLibFlags", c_uint16)]


class FUNCDESC(Structure):
    _fields_ = [("memid", c_int32), ("lprgscode", c_void_p),
                ("lprgelemdescParam", POINTER(ELEMDESC)), ("funckind", c_int32),
                ("invkind", c_int32), ("callconv", c_int32), ("cParams", c_int16),
                ("cParamsOpt", c_int16), ("oVft", c_int16), ("cScodes", c_int16),
                ("elemdescFunc", ELEMDESC), ("wFuncFlags", c_uint16)]


for _type, _size in ((GUID, 16), (VARIANT, 24), (DISPPARAMS, 24), (EXCEPINFO, 64),
                     (ELEMDESC, 32), (TYPEATTR, 96), (FUNCDESC, 88), (PARAMDESCEX, 32),
                     (VARDESC, 64), (TLIBATTR, 32), (CallRecord, 40)):
    assert ctypes.sizeof(_type) == _size, _type.__name__

# Slots of the methods called through function tables: IUnknown's come first in every one.
QUERY_INTERFACE, ADD_REF, RELEASE = 0, 1, 2
DISPATCH_GET_TYPE_INFO_COUNT, DISPATCH_GET_TYPE_INFO = 3, 4
DISPATCH_GET_IDS_OF_NAMES, DISPATCH_INVOKE = 5, 6
ERROR_INFO_GET_SOURCE, ERROR_INFO_GET_DESCRIPTION = 4, 5
CONTAINER_FIND_CONNECTION_POINT = 4
POINT_ADVISE, POINT_UNADVISE = 5, 6
PERSIST_INIT_NEW, PERSIST_LOAD, PERSIST_SAVE = 4, 5, 6
CONTROL_SET_SITE = 3
TYPE_INFO_GET_TYPE_ATTR, TYPE_INFO_GET_FUNC_DESC, TYPE_INFO_GET_VAR_DESC = 3, 5, 6
TYPE_INFO_GET_NAMES, TYPE_INFO_GET_DOCUMENTATION = 7, 12
TYPE_INFO_GET_CONTAINING_TYPE_LIB = 18
TYPE_INFO_RELEASE_TYPE_ATTR, TYPE_INFO_RELEASE_FUNC_DESC, TYPE_INFO_RELEASE_VAR_DESC = 19, 20, 21
TYPE_LIB_GET_TYPE_INFO_COUNT, TYPE_LIB_GET_TYPE_INFO, TYPE_LIB_GET_LIB_ATTR = 3, 4, 7
TYPE_LIB_GET_DOCUMENTATION, TYPE_LIB_RELEASE_LIB_ATTR = 9, 12
ENUM_VARIANT_NEXT = 3

_prototypes = {}


def prototype(*argtypes, keep_lock=False):
    """The function type of a method taking the interface pointer and `argtypes`. With
    `keep_lock` the call keeps the interpreter lock: for short calls, where handing the lock
    over and taking it back costs more than the call, and where several threads calling at
    once would queue for it at every call."""
    key = (keep_lock, argtypes)
    proto = _prototypes.get(key)
    if proto is None:
        kind = ctypes.PYFUNCTYPE if keep_lock else ctypes.CFUNCTYPE
        proto = _prototypes[key] = kind(HRESULT, c_void_p, *argtypes)
    return proto


def method(pointer, slot, *argtypes, keep_lock=False):
    """The method in `slot` of the interface at `pointer`, ready to call with the pointer."""
    table = ctypes.cast(pointer, POINTER(POINTER(c_void_p))).contents
    return prototype(*argtypes, keep_lock=keep_lock)(table[slot])


def add_ref(pointer):
    method(pointer, ADD_REF)(pointer)


def release(pointer):
    method(pointer, RELEASE)(pointer)


def query_interface(pointer, interface_id):
    """The interface `interface_id` of the object at `pointer`, or None when it lacks it."""
    found = c_void_p()
    status = method(pointer, QUERY_INTERFACE, POINTER(GUID), POINTER(c_void_p))(
        pointer, ctypes.byref(interface_id), ctypes.byref(found))
    return found.value if status >= 0 and found.value else None


def unsigned(status):
    return status & 0xFFFFFFFF


def signed(status):
    return status - 2**32 if status & 0x80000000 else status

"""Failures of the runtime and of the members it calls, as one exception type."""

import ctypes
from ctypes import POINTER, c_void_p

from . import _abi, _runtime
from ._strings import take_bstr

_descriptions = {}  # status -> its description, read once


def describe(hresult):
    """The runtime's standard description of a status ("" when it has none): the one table,
    read through the runtime's C entry so that Python and C++ callers see the same text."""
    text = _descriptions.get(hresult)
    if text is None:
        code = _abi.signed(hresult & 0xFFFFFFFF)
        text = _descriptions[hresult] = take_bstr(_runtime.com().OstrelDescribeStatus(code))
    return text


class ComError(Exception):
    """A failing status from the runtime or a member: `hresult` (unsigned 32-bit), `code` (the
    error number for the control facility 0x0A, else None), `description` and `source`.

    As pywin32's com_error it also has `strerror` (the status's standard text), `excepinfo`
    (None, or the member's exception as the six-tuple code, source, description, help file,
    help context, scode) and `argerror` (the position of the argument at fault, or None)."""

    def __init__(self, hresult, description="", source="", excepinfo=None, argerror=None,
                 help_file="", help_context=0):
        hresult &= 0xFFFFFFFF
        description = description or describe(hresult)
        super().__init__(hresult, description, source)
        self.hresult = hresult
        self.description = description
        self.source = source
        facility = (hresult >> 16) & 0x1FFF
        self.code = hresult & 0xFFFF if facility == _abi.FACILITY_CONTROL else None
        self.strerror = describe(hresult) or description
        self.excepinfo = excepinfo
        self.argerror = argerror
        self.help_file = help_file
        self.help_context = help_context

    def __str__(self):
        return (f"0x{self.hresult:08X} {self.description} "
                f"(code {self.code}, source {self.source!r})")


def error_from_status(status):
    """The error for a failing `status`, with the calling thread's error info when it has one."""
    info = c_void_p()
    com = _runtime.com()
    description = source = ""
    if com.GetErrorInfo(0, ctypes.byref(info)) == 0 and info.value:
        try:
            description = _error_info_text(info.value, _abi.ERROR_INFO_GET_DESCRIPTION)
            source = _error_info_text(info.value, _abi.ERROR_INFO_GET_SOURCE)
        finally:
            _abi.release(info.value)
    return ComError(status, description, source)


def _error_info_text(info, slot):
    text = c_void_p()
    if _abi.method(info, slot, POINTER(c_void_p))(info, ctypes.byref(text)) < 0:
        return ""
    return take_bstr(text.value)


_ARGUMENT_STATUSES = (_abi.DISP_E_TYPEMISMATCH, _abi.DISP_E_PARAMNOTFOUND)


def error_from_invoke(status, excepinfo, argerr=0, had_arguments=False):
    """The error of a failed Invoke; frees the texts that `excepinfo` holds. `argerr` is the
    index Invoke gave of the argument at fault (counted from the last, as arguments are
    passed)."""
    try:
        if _abi.unsigned(status) != _abi.DISP_E_EXCEPTION:
            error = error_from_status(status)
            if had_arguments and _abi.unsigned(status) in _ARGUMENT_STATUSES:
                error.argerror = argerr
            return error
        if excepinfo.pfnDeferredFillIn:
            fill = ctypes.CFUNCTYPE(_abi.HRESULT, POINTER(_abi.EXCEPINFO))(
                excepinfo.pfnDeferredFillIn)
            fill(ctypes.byref(excepinfo))
        if excepinfo.scode:
            hresult = excepinfo.scode
        elif excepinfo.wCode:
            hresult = 0x800A0000 | excepinfo.wCode
        else:
            hresult = status
        description = take_bstr(excepinfo.bstrDescription)
        source = take_bstr(excepinfo.bstrSource)
        help_file = take_bstr(excepinfo.bstrHelpFile)
        excepinfo.bstrDescription = excepinfo.bstrSource = excepinfo.bstrHelpFile = None
        record = (excepinfo.wCode, source or None, description or None, help_file or None,
                  excepinfo.dwHelpContext, _abi.signed(_abi.unsigned(hresult)))
        error = ComError(hresult, description, source, excepinfo=record, help_file=help_file,
                         help_context=excepinfo.dwHelpContext)
        excepinfo.wCode = excepinfo.dwHelpContext = excepinfo.scode = 0
        excepinfo.pfnDeferredFillIn = None
        return error
    finally:
        for field in ("bstrDescription", "bstrSource", "bstrHelpFile"):
            if getattr(excepinfo, field):
                _runtime.com().SysFreeString(getattr(excepinfo, field))
                setattr(excepinfo, field, None)


def check(status):
    """Raises the error of a failing `status`."""
    if status < 0:
        raise error_from_status(status)
    return status

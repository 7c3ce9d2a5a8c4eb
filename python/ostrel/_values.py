"""Automation values and Python values: Empty is None, Boolean bool, Long int, Double float,
String str, Date a naive local datetime.datetime (whole seconds); an object is wrapped for
late-bound calls."""

import ctypes
import math
import operator
import os
import sys

from . import _abi, _runtime
from ._errors import ComError
from ._strings import make_bstr, read_bstr


class _ObjectWrappers:
    """How an object found in a value becomes a Python object: the late-bound classes of
    _dispatch, which is built on this module, name themselves here when they are defined."""

    wrap_dispatch = None
    wrap_unknown = None


_objects = _ObjectWrappers()


def wrap_objects_with(wrap_dispatch, wrap_unknown):
    """Names the functions that wrap an IDispatch (its reference taken over) and any other
    interface pointer (its reference taken over)."""
    _objects.wrap_dispatch = wrap_dispatch
    _objects.wrap_unknown = wrap_unknown


# Automation dates count days from 30 December 1899, local time; below zero the whole days
# count back while the fraction still runs forward from midnight.
# The datetime module is imported by the first date: most programs pass none.
_DATE_EPOCH_PARTS = (1899, 12, 30)
_SECONDS_PER_DAY = 86400

_INTEGERS = {
    _abi.VT_I1: "cVal", _abi.VT_I2: "iVal", _abi.VT_I4: "lVal", _abi.VT_I8: "llVal",
    _abi.VT_UI1: "bVal", _abi.VT_UI2: "uiVal", _abi.VT_UI4: "ulVal", _abi.VT_UI8: "ullVal",
    _abi.VT_INT: "intVal", _abi.VT_UINT: "uintVal", _abi.VT_ERROR: "scode",
}


# Values that own nothing, read straight from their field by a look-up on the variant type:
# a call without arguments converts its result by these and empties it with no clear.
PLAIN_READERS = {vt: operator.attrgetter(field) for vt, field in _INTEGERS.items()}
PLAIN_READERS.update({
    _abi.VT_EMPTY: lambda variant: None, _abi.VT_NULL: lambda variant: None,
    _abi.VT_BOOL: lambda variant: variant.boolVal != 0,
    _abi.VT_R8: operator.attrgetter("dblVal"), _abi.VT_R4: operator.attrgetter("fltVal"),
    _abi.VT_CY: lambda variant: variant.cyVal / 10000,
})


def datetime_from_date(date):
    import datetime
    if not math.isfinite(date):
        raise ComError(_abi.DISP_E_OVERFLOW, "The date is not a number")
    whole = math.trunc(date)
    seconds = whole * _SECONDS_PER_DAY + round(abs(date - whole) * _SECONDS_PER_DAY)
    try:
        return datetime.datetime(*_DATE_EPOCH_PARTS) + datetime.timedelta(seconds=seconds)
    except OverflowError:
        raise ComError(_abi.DISP_E_OVERFLOW, f"The date {date} is out of datetime's range")


def date_from_datetime(moment):
    import datetime
    if moment.year < 100:
        raise ValueError(f"the date {moment.isoformat()} is outside the automation range "
                         "100-01-01 to 9999-12-31")
    if not isinstance(moment, datetime.datetime):
        moment = datetime.datetime.combine(moment, datetime.time())
    if moment.tzinfo is not None:
        moment = moment.astimezone().replace(tzinfo=None)
    days = (moment.date() - datetime.date(*_DATE_EPOCH_PARTS)).days
    time_of_day = moment - datetime.datetime.combine(moment.date(), datetime.time())
    fraction = time_of_day.total_seconds() / _SECONDS_PER_DAY
    return days + fraction if days >= 0 else days - fraction


def to_variant(value, variant):
    """Fills a cleared `variant` with `value`; the caller clears it afterwards."""
    if value is None:
        variant.vt = _abi.VT_EMPTY
    elif isinstance(value, bool):
        variant.vt, variant.boolVal = _abi.VT_BOOL, _abi.VARIANT_TRUE if value else 0
    elif isinstance(value, int):
        if -2**31 <= value < 2**31:
            variant.vt, variant.lVal = _abi.VT_I4, value
        elif -2**63 <= value < 2**63:
            variant.vt, variant.llVal = _abi.VT_I8, value
        else:
            raise OverflowError(f"{value} does not fit in a 64-bit automation integer")
    elif isinstance(value, float):
        variant.vt, variant.dblVal = _abi.VT_R8, value
    elif isinstance(value, (str, bytes, os.PathLike)):
        # A path object or the bytes of a name go in as os.fsdecode gives them.
        variant.bstrVal = make_bstr(value if isinstance(value, str) else os.fsdecode(value))
        variant.vt = _abi.VT_BSTR
    elif _is_date(value):
        variant.vt, variant.date = _abi.VT_DATE, date_from_datetime(value)
    elif hasattr(value, "_dispatch_pointer"):
        pointer = value._dispatch_pointer()
        _abi.add_ref(pointer)
        variant.vt, variant.pdispVal = _abi.VT_DISPATCH, pointer
    elif hasattr(value, "_unknown_pointer"):
        pointer = value._unknown_pointer()
        _abi.add_ref(pointer)
        variant.vt, variant.punkVal = _abi.VT_UNKNOWN, pointer
    else:
        raise TypeError(f"no automation value for {type(value).__name__}")


def _is_date(value):
    # No date can exist before the datetime module (or its C part) is imported.
    module = sys.modules.get("datetime") or sys.modules.get("_datetime")
    return module is not None and isinstance(value, (module.datetime, module.date))


def from_variant(variant):
    """The Python value of `variant`, which the caller still owns."""
    vt = variant.vt
    if vt == _abi.VT_BSTR:
        return read_bstr(variant.bstrVal)
    if vt in (_abi.VT_EMPTY, _abi.VT_NULL):
        return None
    if vt == _abi.VT_BOOL:
        return variant.boolVal != 0
    if vt in (_abi.VT_R8, _abi.VT_R4):
        return variant.dblVal if vt == _abi.VT_R8 else variant.fltVal
    if vt == _abi.VT_DATE:
        return datetime_from_date(variant.date)
    if vt in _INTEGERS:
        return getattr(variant, _INTEGERS[vt])
    if vt == _abi.VT_CY:
        return variant.cyVal / 10000
    if vt == _abi.VT_DISPATCH:
        if not variant.pdispVal:
            return None
        _abi.add_ref(variant.pdispVal)
        return _objects.wrap_dispatch(variant.pdispVal)
    if vt == _abi.VT_UNKNOWN:
        if not variant.punkVal:
            return None
        dispatch = _abi.query_interface(variant.punkVal, _abi.IID_IDispatch)
        if dispatch is not None:
            return _objects.wrap_dispatch(dispatch)
        _abi.add_ref(variant.punkVal)
        return _objects.wrap_unknown(variant.punkVal)
    if vt == _abi.VT_BYREF | _abi.VT_VARIANT and variant.byref:
        return from_variant(_abi.VARIANT.from_address(variant.byref))
    raise ComError(_abi.DISP_E_BADVARTYPE, f"No Python value for variant type {vt}")


def clear(variant):
    _runtime.clear_variant(ctypes.byref(variant))

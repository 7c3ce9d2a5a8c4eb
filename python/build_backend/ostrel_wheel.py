"""A build backend for the pure-Python package `ostrel`: a wheel of the package's modules
and its metadata, nothing compiled and nothing fetched."""

import base64
import hashlib
import os
import pathlib
import zipfile

NAME = "ostrel"
VERSION = "10.0.0"
TAG = "py3-none-any"
ROOT = pathlib.Path(__file__).resolve().parent.parent
DIST_INFO = f"{NAME}-{VERSION}.dist-info"

METADATA = f"""Metadata-Version: 2.1
Name: {NAME}
Version: {VERSION}
Summary: Late-bound client of the Ostrel component runtime (ctypes)
Requires-Python: >=3.9
"""
WHEEL = f"""Wheel-Version: 1.0
Generator: ostrel_wheel
Root-Is-Purelib: true
Tag: {TAG}
"""


def _modules():
    for path in sorted((ROOT / NAME).glob("*.py")):
        if path.name != "_location.py":  # an install's own note, never shipped
            yield f"{NAME}/{path.name}", path.read_bytes()


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(directory, files):
    wheel_name = f"{NAME}-{VERSION}-{TAG}.whl"
    files = list(files) + [(f"{DIST_INFO}/METADATA", METADATA.encode()),
                           (f"{DIST_INFO}/WHEEL", WHEEL.encode())]
    record = "\n".join([_record_line(name, data) for name, data in files] +
                       [f"{DIST_INFO}/RECORD,,", ""])
    with zipfile.ZipFile(os.path.join(directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files + [(f"{DIST_INFO}/RECORD", record.encode())]:
            wheel.writestr(name, data)
    return wheel_name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    target = pathlib.Path(metadata_directory) / DIST_INFO
    target.mkdir(parents=True, exist_ok=True)
    (target / "METADATA").write_text(METADATA)
    (target / "WHEEL").write_text(WHEEL)
    return DIST_INFO


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, _modules())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # The source folder on the path: edits take effect without a reinstall.
    return _write_wheel(wheel_directory, [(f"{NAME}.pth", f"{ROOT}\n".encode())])

"""deovk: read OVK archives from Python, over the C library libdeovk.

    import deovk
    with deovk.open("backup.ovk") as archive:
        for entry in archive:
            print(entry.name, entry.original_size, entry.date)
        print([v.entry.name for v in archive.test() if not v.ok])
        archive.extractall("out")

The calls follow zipfile's: deovk.open gives an Archive (a context manager,
iterable over EntryInfo), with infolist, namelist, getinfo, open (a binary
file object over an entry's decoded bytes), read, extract, extractall,
test and testzip. Every failure of the library raises a subclass of
deovk.Error carrying its code, errno and offset.

The package loads libdeovk.so.0 as the dynamic loader finds it, or the file
named by the environment variable DEOVK_LIBRARY when it is set, e.g. a
build tree's:

    DEOVK_LIBRARY=build/default/libdeovk.so PYTHONPATH=python python3 ...
"""
from __future__ import annotations

from ._archive import Archive, ArchiveInfo, EntryFile, EntryInfo, Progress, Verdict, dos_datetime, open
from ._binding import ffi as _ffi
from ._binding import lib as _lib
from ._errors import (
    BadHuffmanCodeError,
    BusyError,
    CancelledError,
    CannotCreateError,
    CannotOpenError,
    ClosedError,
    CodePageError,
    CRCError,
    DamagedError,
    EncryptedError,
    EntriesError,
    Error,
    ExistsError,
    ExtractError,
    HeaderCRCError,
    HeaderError,
    InvalidArgumentError,
    InvalidCommentHeaderError,
    NoEntryError,
    NoMemoryError,
    NotAnArchiveError,
    NotDecodableError,
    ReadError,
    UnsafeNameError,
    UnsupportedError,
    WriteError,
)

#: The version of the libdeovk loaded, "MAJOR.MINOR.PATCH".
library_version: str = _ffi.string(_lib.deovk_version()).decode()

__version__ = "2.43"

__all__ = [
    "Archive", "ArchiveInfo", "EntryFile", "EntryInfo", "Progress", "Verdict", "dos_datetime", "open",
    "library_version", "BadHuffmanCodeError", "BusyError", "CancelledError", "CannotCreateError",
    "CannotOpenError", "ClosedError", "CodePageError", "CRCError", "DamagedError", "EncryptedError",
    "EntriesError", "Error", "ExistsError", "ExtractError", "HeaderCRCError", "HeaderError",
    "InvalidArgumentError", "InvalidCommentHeaderError", "NoEntryError", "NoMemoryError",
    "NotAnArchiveError", "NotDecodableError", "ReadError", "UnsafeNameError", "UnsupportedError",
    "WriteError",
]

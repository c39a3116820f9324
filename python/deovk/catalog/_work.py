"""The work done on a worker: one archive's record, whatever the file holds.

An archive is read with one library handle, entry after entry: each header
is read, and the entry's data decoded through pull reads into one buffer
and checked against its CRC-32, as `deovk t` tests. Where `deovk t` stops
at an entry whose data cannot be decoded to its end, the catalog goes on
to the header after the entry's stored data, as `deovk l` lists, so that
every entry a listing shows gets its row. Nothing grows with the
archive but the rows, and those stop at a limit of entries; a pull read
decodes at most one buffer, so the time limit is checked between reads, on
the thread that runs the work, with nothing to interrupt from outside.

Every failure of the file or of the archive becomes part of the record:
nothing here raises for bad input.
"""
from __future__ import annotations

import hashlib
import os
import stat
import time
from dataclasses import dataclass
from datetime import datetime, timezone
from typing import Any, Optional

import deovk
from deovk._binding import END, OK, ffi, lib

from ._record import ArchiveRecord, EntryRow, path_text, stored_text

# How much one read takes: of the archive file for its SHA-256, and of an
# entry's decoded data per pull read (a few milliseconds of decoding, so
# the time limit is checked often).
_READ_SIZE = 256 * 1024

# Short names of the library's codes, for the verdict and error columns.
_CODE_NAMES = {
    -4: "no_memory",
    -5: "cannot_open",
    -6: "not_an_archive",
    -7: "invalid_comment_header",
    -8: "bad_header",
    -9: "header_crc",
    -10: "read",
    -11: "bad_huffman_code",
    -12: "crc",
    -13: "encrypted",
    -14: "unsupported",
    -21: "code_page",
}


@dataclass(frozen=True)
class Limits:
    """What one archive may cost.

    time: seconds for the whole archive (hashing, listing and decoding);
        entries not tested when it runs out get the verdict "time_limit".
    entries: entries listed at most; an archive with more gets the archive
        error "entry_limit" after that many rows.
    decoded_bytes: bytes the archive's entries may decode to in all, None
        for no limit; an entry that would go beyond is not decoded and gets
        the verdict "size_limit".
    codepage: the DOS code page of entry names (None: the library's default).
    """

    time: float = 600.0
    entries: int = 100_000
    decoded_bytes: Optional[int] = None
    codepage: Optional[str] = None


# Verdicts of entries whose data were not decoded.
_NOT_DECODED = {"size_limit", "time_limit", "encrypted", "unsupported"}


class _Deadline:
    def __init__(self, seconds: float) -> None:
        self.seconds = seconds
        self._end = time.monotonic() + seconds

    def passed(self) -> bool:
        return time.monotonic() >= self._end

    def text(self) -> str:
        return f"not tested: the archive's time limit of {self.seconds:g} s was reached"


def catalog_batch(paths: list[str], limits: Limits) -> list[ArchiveRecord]:
    """The records of several archives; one task's work."""
    buffer = bytearray(_READ_SIZE)
    records = []
    for path in paths:
        try:
            records.append(catalog_archive(path, limits, buffer))
        except Exception as failure:  # a fault met on odd input costs its archive, not the run
            records.append(ArchiveRecord(path_text(path), error="internal_error",
                                         detail=f"{type(failure).__name__}: {failure}"))
    return records


def catalog_archive(path: str, limits: Limits, buffer: Optional[bytearray] = None) -> ArchiveRecord:
    """The record of the archive at path: its file's fields, and one row per entry."""
    buffer = buffer if buffer is not None else bytearray(_READ_SIZE)
    record = ArchiveRecord(path_text(path))
    deadline = _Deadline(limits.time)
    # Only a regular file is opened: opening a FIFO or a device may block or act.
    try:
        status = os.stat(path)
    except OSError as failure:
        record.error, record.detail = "cannot_open", f"cannot find the file: {failure.strerror}"
        return record
    if not _regular(record, status):
        return record
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as failure:
        record.error, record.detail = "cannot_open", f"cannot open the file: {failure.strerror}"
        return record
    try:
        status = os.fstat(fd)
        if not _regular(record, status):
            return record
        record.size = status.st_size
        record.mtime = datetime.fromtimestamp(int(status.st_mtime), timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        try:
            record.sha256 = _sha256(fd, buffer, deadline)
        except OSError as failure:
            record.error, record.detail = "cannot_read", f"cannot read the file: {failure.strerror}"
            return record
        if record.sha256 is None:
            record.error, record.detail = "time_limit", deadline.text()
            return record
        _read_entries(fd, record, limits, deadline, buffer)
        return record
    finally:
        os.close(fd)


def _regular(record: ArchiveRecord, status: os.stat_result) -> bool:
    """Whether the file is a regular one; else the record says what it is."""
    if stat.S_ISREG(status.st_mode):
        return True
    if stat.S_ISDIR(status.st_mode):
        record.error, record.detail = "directory", "a directory, not an archive"
    else:
        record.error, record.detail = "not_a_file", "not a regular file"
    return False


def _sha256(fd: int, buffer: bytearray, deadline: _Deadline) -> Optional[str]:
    """The file's SHA-256 in hex, None when the deadline passed first."""
    digest = hashlib.sha256()
    view = memoryview(buffer)
    offset = 0
    while True:
        got = os.preadv(fd, [view], offset)
        if got == 0:
            return digest.hexdigest()
        digest.update(view[:got])
        offset += got
        if deadline.passed():
            return None


def _code_name(code: int) -> str:
    return _CODE_NAMES.get(code, f"error_{-code}")


def _why(code: int, handle: Any) -> str:
    """The library's text for code, with the place and the host's error the handle reports."""
    text = ffi.string(lib.deovk_strerror(code)).decode()
    if handle is None:
        return text
    detail = ffi.new("deovk_error*")
    detail.struct_size = ffi.sizeof("deovk_error")
    if lib.deovk_last_error(handle, detail) == OK and detail.code == code:
        if detail.offset >= 0:
            text += f" at offset {detail.offset}"
        if detail.system_error:
            text += f" ({os.strerror(detail.system_error)})"
    return text


def _read_entries(fd: int, record: ArchiveRecord, limits: Limits, deadline: _Deadline, buffer: bytearray) -> None:
    options = ffi.new("deovk_options*")
    options.struct_size = ffi.sizeof("deovk_options")
    page = ffi.new("char[]", limits.codepage.encode()) if limits.codepage is not None else ffi.NULL
    options.code_page = page
    out = ffi.new("deovk_archive**")
    code = lib.deovk_open_ex(ffi.NULL, fd, options, out)
    if code != OK:
        record.error, record.detail = _code_name(code), _why(code, None)
        return
    handle = ffi.gc(out[0], lib.deovk_free)
    try:
        info = ffi.new("deovk_entry_info*")
        decoded_budget = limits.decoded_bytes
        while True:
            code = lib.deovk_next_entry(handle)
            if code == END:
                return
            if code != OK:
                record.error, record.detail = _code_name(code), _why(code, handle)
                return
            if len(record.entries) == limits.entries:
                record.error = "entry_limit"
                record.detail = f"more than {limits.entries} entries; the rest are not listed"
                return
            info.struct_size = ffi.sizeof("deovk_entry_info")
            lib.deovk_get_entry_info(handle, info)
            verdict, detail = _test_entry(handle, info, deadline, decoded_budget, buffer)
            if decoded_budget is not None and verdict not in _NOT_DECODED:
                decoded_budget -= info.original_size
            record.entries.append(_entry_row(len(record.entries), info, verdict, detail))
    finally:
        ffi.release(handle)


def _test_entry(handle: Any, info: Any, deadline: _Deadline, budget: Optional[int],
                buffer: bytearray) -> tuple[str, Optional[str]]:
    """The entry's verdict ("ok", a code's name, or a limit's) and its detail."""
    if info.decodable != OK:
        return _code_name(info.decodable), _why(info.decodable, None)
    if budget is not None and info.original_size > budget:
        return "size_limit", (f"not tested: it decodes to {info.original_size} bytes, beyond what is left "
                              f"of the archive's size limit ({max(budget, 0)} bytes)")
    target = ffi.from_buffer(buffer, require_writable=True)
    while True:
        if deadline.passed():
            return "time_limit", deadline.text()
        got = lib.deovk_read_data(handle, target, len(buffer))
        if got == 0:
            return "ok", None
        if got < 0:
            return _code_name(got), _why(got, handle)


def _entry_row(index: int, info: Any, verdict: str, detail: Optional[str]) -> EntryRow:
    date = deovk.dos_datetime(info.dos_time) if info.mtime != -1 else None
    return (
        index,
        stored_text(ffi.string(info.name).decode("utf-8", "surrogateescape")),
        info.original_size,
        info.compressed_size,
        info.method,
        date.isoformat() if date is not None else None,
        f"{info.crc32:08X}",
        verdict,
        detail,
    )

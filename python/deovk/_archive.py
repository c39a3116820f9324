"""Archive, its entries and the file objects over their data."""
from __future__ import annotations

import errno
import io
import os
import shutil
import stat
import tempfile
import threading
from dataclasses import dataclass
from datetime import datetime
from typing import IO, Any, Callable, Iterator, NamedTuple, Optional, Union

from . import _binding
from ._binding import ffi, lib
from ._errors import ERROR_CLASSES, ClosedError, EntriesError, Error

StrPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# Cursors kept for reuse beyond the one an open entry holds.
_SPARE_CURSORS = 4
# The largest read that lands in the buffer an entry's file keeps.
_READ_CHUNK = 1024 * 1024
# The most that read() of a whole entry sets aside before any byte comes.
_FIRST_READ_ALL = 64 * 1024 * 1024


class Progress(NamedTuple):
    """How far decoding has come, as a progress callback is told.

    entry_done and entry_expected are the decoded bytes of the current entry
    so far and its original size; archive_done and archive_expected the
    bytes of the archive file passed and the file's size.
    """

    entry_done: int
    entry_expected: int
    archive_done: int
    archive_expected: int


ProgressCallback = Callable[[Progress], Any]


def _text(pointer: Any) -> str:
    # Names are UTF-8 for entries made on DOS; bytes that are not (names
    # read with the code page "raw") survive as the file system's names do.
    return ffi.string(pointer).decode("utf-8", "surrogateescape") if pointer != ffi.NULL else ""


def _datetime(year: int, month: int, day: int, hour: int, minute: int, second: int) -> Optional[datetime]:
    try:
        return datetime(year, month, day, hour, minute, second)
    except ValueError:
        return None


def dos_datetime(packed: int) -> Optional[datetime]:
    """A packed DOS date and time as a naive datetime (local time), or None
    when it names no valid date or time."""
    date, time = packed >> 16, packed & 0xFFFF
    return _datetime(1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2)


@dataclass(frozen=True)
class EntryInfo:
    """One entry of an archive: the fields of deovk_entry_info.

    Attributes:
        index: the entry's place in the archive, from 0.
        stored_name: the name as stored, with its directory part; '\\'
            separates directories.
        name: the host's spelling of stored_name (carried out of the DOS
            code page into UTF-8 for entries made on DOS); what
            extract(paths=True) creates, but for the upper-casing of names
            from other hosts.
        bare_name: name without its stored directory part: what `deovk l`
            lists and extract(paths=False) creates.
        original_size, compressed_size: the sizes of the decoded and the
            stored data.
        crc32: the CRC-32 of the decoded data, as stored.
        method: 0 stored, 1 to 3 LZ with Huffman codes, 4 LZ with fixed codes.
        file_type: 0 binary, 1 text, or another stored value.
        host_os: 0 for DOS, else the number of another host.
        flags: the header's flag bits (0x01 encrypted, 0x10 names stored
            with '/').
        archiver_version, min_version: the writer's version and the version
            needed to read the entry.
        file_mode: DOS attribute bits for entries made on DOS, the stored
            mode for others.
        dos_time: the packed DOS date and time (local time).
        date: dos_time as a naive datetime in local time, None when it names
            no valid date or time.
        mtime: dos_time as seconds since 1970 UTC, read as local time; None
            when invalid.
        decodable: whether the library can decode the entry (it is neither
            encrypted nor of an unknown version, method or file type).
    """

    index: int
    stored_name: str
    name: str
    bare_name: str
    original_size: int
    compressed_size: int
    crc32: int
    method: int
    file_type: int
    host_os: int
    flags: int
    archiver_version: int
    min_version: int
    file_mode: int
    dos_time: int
    date: Optional[datetime]
    mtime: Optional[int]
    decodable: bool

    @classmethod
    def _of(cls, info: Any, index: int) -> EntryInfo:
        stamp = info.date_time
        mtime = None if info.mtime == -1 else int(info.mtime)
        return cls(
            index=index,
            stored_name=_text(info.stored_name),
            name=_text(info.name),
            bare_name=_text(info.bare_name),
            original_size=info.original_size,
            compressed_size=info.compressed_size,
            crc32=info.crc32,
            method=info.method,
            file_type=info.file_type,
            host_os=info.host_os,
            flags=info.flags,
            archiver_version=info.archiver_version,
            min_version=info.min_version,
            file_mode=info.file_mode,
            dos_time=info.dos_time,
            date=None if mtime is None else _datetime(
                stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second),
            mtime=mtime,
            decodable=info.decodable == _binding.OK,
        )

    def _header(self) -> tuple:
        # The stored fields: equal only for the same header.
        return (self.stored_name, self.original_size, self.compressed_size, self.crc32, self.method,
                self.file_type, self.host_os, self.flags, self.archiver_version, self.min_version,
                self.file_mode, self.dos_time)

    def created_name(self, paths: bool = True) -> str:
        """The relative path extract() creates for the entry: name (paths)
        or bare_name, with '/' between directories, upper-cased from a to z
        for entries of other hosts than DOS."""
        made = self.name if paths else self.bare_name
        if self.host_os != 0:
            made = made.translate(_UPPER_ASCII)
        return made.replace("\\", "/")


_UPPER_ASCII = {c: c - 32 for c in range(ord("a"), ord("z") + 1)}


@dataclass(frozen=True)
class ArchiveInfo:
    """The archive's main header.

    Attributes:
        stored_name: the archive's name as stored.
        archiver_version, min_version: the writer's version and the version
            needed to read the archive.
        host_os: 0 for DOS.
        flags: the header's flag bits.
        created_dos_time: the packed DOS date and time of creation.
        modified_dos_time: that of the last change, None when the writer
            stored none (versions before 6).
        created, modified: both as naive datetimes in local time, None when
            invalid or absent.
        start_offset: where the main header lies in the file.
    """

    stored_name: str
    archiver_version: int
    min_version: int
    host_os: int
    flags: int
    created_dos_time: int
    modified_dos_time: Optional[int]
    created: Optional[datetime]
    modified: Optional[datetime]
    start_offset: int


@dataclass(frozen=True)
class Verdict:
    """One entry's outcome in Archive.test or Archive.extractall.

    Attributes:
        entry: the entry, as the pass read it.
        code: 0 when the entry passed, else the library's code
            (deovk.CRCError.code, ...).
    """

    entry: EntryInfo
    code: int

    @property
    def ok(self) -> bool:
        """Whether the entry passed."""
        return self.code == _binding.OK

    @property
    def message(self) -> str:
        """The library's text for code ("OK", "CRC error", ...)."""
        return _strerror(self.code)

    @property
    def error(self) -> Optional[Error]:
        """The exception for code, None when the entry passed."""
        return None if self.ok else _error(self.code, entry=self.entry.name)


def _strerror(code: int) -> str:
    return ffi.string(lib.deovk_strerror(code)).decode()


def _error(code: int, handle: Any = None, entry: Optional[str] = None, errno: int = 0) -> Error:
    offset = None
    if handle is not None:
        detail = ffi.new("deovk_error*")
        detail.struct_size = ffi.sizeof("deovk_error")
        if lib.deovk_last_error(handle, detail) == _binding.OK and detail.code == code:
            errno = detail.system_error
            offset = None if detail.offset < 0 else int(detail.offset)
    cls = ERROR_CLASSES.get(code, Error)
    return cls(_strerror(code), code=code, errno=errno, offset=offset, entry=entry)


class _Calls:
    """What the library tells a call through callbacks: entry verdicts and
    progress; an exception raised on the way is kept to be raised once the
    call returns."""

    def __init__(self, progress: Optional[ProgressCallback] = None) -> None:
        self.progress = progress
        self.results: list[Verdict] = []
        self.exception: Optional[BaseException] = None
        self.handle = ffi.new_handle(self)


@ffi.callback("int(const deovk_entry_result*, void*)")
def _on_entry(result: Any, user: Any) -> int:
    calls: _Calls = ffi.from_handle(user)
    try:
        calls.results.append(Verdict(EntryInfo._of(result.entry, len(calls.results)), result.code))
    except BaseException as exception:  # noqa: B036 - raised again after the call
        calls.exception = exception
        return 1
    return 0


@ffi.callback("int(const deovk_progress*, void*)")
def _on_progress(told: Any, user: Any) -> int:
    calls: _Calls = ffi.from_handle(user)
    try:
        if calls.progress is not None:
            calls.progress(Progress(told.entry_done, told.entry_expected, told.archive_done, told.archive_expected))
    except BaseException as exception:  # noqa: B036 - raised again after the call
        calls.exception = exception
        return 1
    return 0


class _Cursor:
    """A library handle on the archive and the entry it stands on.

    A handle reads forward only, and serves one thread at a time: the
    Archive hands each cursor to one user at a time.
    """

    def __init__(self, fd: int, codepage: Optional[str], calls: Optional[_Calls] = None) -> None:
        options = ffi.new("deovk_options*")
        options.struct_size = ffi.sizeof("deovk_options")
        page = ffi.new("char[]", str(codepage).encode()) if codepage is not None else ffi.NULL
        options.code_page = page
        if calls is not None:
            options.progress = _on_progress
            options.progress_user = calls.handle
        out = ffi.new("deovk_archive**")
        code = lib.deovk_open_ex(ffi.NULL, fd, options, out)
        if code != _binding.OK:
            raise _error(code)
        self.handle = ffi.gc(out[0], lib.deovk_free)
        self.index = -1  # the current entry; -1 before the first
        # Whether a decoding on the handle may have moved where the next
        # header is read from (a damaged entry read to its end).
        self.moved = False
        # Whether pull reads began on the current entry: they go on where
        # they stopped, so another reader needs the next entry or a new
        # handle.
        self.reading = False

    def free(self) -> None:
        ffi.release(self.handle)

    def move_to(self, entry: EntryInfo) -> None:
        """Makes entry the current one; raises Error when the header there
        is not the one listed."""
        while self.index < entry.index:
            code = lib.deovk_next_entry(self.handle)
            if code != _binding.OK:
                if code == _binding.END:
                    raise Error("the archive holds fewer entries than it listed", entry=entry.name)
                raise _error(code, self.handle, entry=entry.name)
            self.index += 1
            self.reading = False
        if self.current(entry.index)._header() != entry._header():
            raise Error("the archive changed since it was listed", entry=entry.name)

    def current(self, index: int) -> EntryInfo:
        info = ffi.new("deovk_entry_info*")
        info.struct_size = ffi.sizeof("deovk_entry_info")
        code = lib.deovk_get_entry_info(self.handle, info)
        if code != _binding.OK:
            raise _error(code, self.handle)
        return EntryInfo._of(info, index)


def _fd_of(file: Any) -> int:
    """A descriptor the library can read the archive from, owned by the
    caller: a duplicate of file's own when it is a seekable file on disk,
    else an unlinked temporary file holding its bytes."""
    raw = file
    if isinstance(file, (io.BufferedReader, io.BufferedRandom)):
        if isinstance(file, io.BufferedRandom):
            file.flush()
        raw = file.raw
    if isinstance(raw, io.FileIO) and not raw.closed:
        fd = raw.fileno()
        mode = os.fstat(fd).st_mode
        if stat.S_ISREG(mode) or stat.S_ISBLK(mode):
            return os.dup(fd)
    # Any other object (BytesIO, a pipe, a socket, a wrapper whose fileno is
    # not its content's) is copied: from its start when it can seek, else
    # from where it stands.
    if getattr(file, "seekable", lambda: False)():
        file.seek(0)
    with tempfile.TemporaryFile() as copy:
        shutil.copyfileobj(file, copy, 1 << 20)
        copy.flush()
        return os.dup(copy.fileno())


class Archive:
    """An open OVK archive, made by deovk.open.

    A context manager that closes the archive on exit, and an iterable over
    its entries (EntryInfo) in archive order. The listing (infolist,
    namelist, getinfo, iteration) is read once, when first needed, without
    decoding any entry, as `deovk l` lists. test() and extractall() decode
    the archive afresh, as `deovk t` and `deovk x` do.

    Every method may be called from several threads at once: each call that
    reads gets a library handle of its own.
    """

    def __init__(self, fd: int, codepage: Optional[str], filename: Optional[str]) -> None:
        self._fd = fd
        self._codepage = codepage
        self.filename = filename
        self._lock = threading.Lock()
        self._spare: list[_Cursor] = []
        self._closed = True  # until the header is read: open() closes fd
        self._entries: Optional[list[EntryInfo]] = None
        self._by_name: dict[str, EntryInfo] = {}
        self._listing_error: Optional[Error] = None
        first = _Cursor(fd, codepage)
        self._spare.append(first)
        header = ffi.new("deovk_archive_info*")
        header.struct_size = ffi.sizeof("deovk_archive_info")
        code = lib.deovk_get_archive_info(first.handle, header)
        if code != _binding.OK:
            raise _error(code, first.handle)
        modified = header.modified_dos_time if header.has_modified_time else None
        self.info = ArchiveInfo(
            stored_name=_text(header.stored_name),
            archiver_version=header.archiver_version,
            min_version=header.min_version,
            host_os=header.host_os,
            flags=header.flags,
            created_dos_time=header.created_dos_time,
            modified_dos_time=modified,
            created=dos_datetime(header.created_dos_time),
            modified=None if modified is None else dos_datetime(modified),
            start_offset=header.start_offset,
        )
        self._closed = False

    # --- the context manager and the handles -------------------------------

    def __enter__(self) -> Archive:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        if not getattr(self, "_closed", True):
            self.close()

    def close(self) -> None:
        """Closes the archive. Entries opened with open() stay readable until
        they are closed themselves. Closing again does nothing."""
        with self._lock:
            if self._closed:
                return
            self._closed = True
            spare, self._spare = self._spare, []
        for cursor in spare:
            cursor.free()
        os.close(self._fd)

    @property
    def closed(self) -> bool:
        """Whether close() was called."""
        return self._closed

    def _check_open(self) -> None:
        if self._closed:
            raise ClosedError("the archive is closed")

    def _new_cursor(self, calls: Optional[_Calls] = None) -> _Cursor:
        with self._lock:
            self._check_open()
            return _Cursor(self._fd, self._codepage, calls)

    def _cursor_at(self, entry: EntryInfo) -> _Cursor:
        """A cursor standing on entry, for the caller alone until it gives
        it back with _give_back."""
        with self._lock:
            self._check_open()
            usable = [c for c in self._spare if not c.moved and
                      (c.index < entry.index or (c.index == entry.index and not c.reading))]
            cursor = max(usable, key=lambda c: c.index) if usable else None
            if cursor is not None:
                self._spare.remove(cursor)
        if cursor is not None and cursor.index >= 0:
            try:
                cursor.move_to(entry)
                return cursor
            except Error:
                # A decoding before it may have moved where headers are
                # read: read the listing's way again, from the start.
                cursor.free()
                cursor = None
        if cursor is None:
            cursor = self._new_cursor()
        try:
            cursor.move_to(entry)
        except BaseException:
            cursor.free()
            raise
        return cursor

    def _give_back(self, cursor: _Cursor) -> None:
        with self._lock:
            if not self._closed and len(self._spare) < _SPARE_CURSORS:
                self._spare.append(cursor)
                return
        cursor.free()

    # --- the listing -------------------------------------------------------

    def _listing(self) -> list[EntryInfo]:
        if self._entries is not None:
            return self._entries
        with self._lock:
            self._check_open()
            fresh = [c for c in self._spare if c.index == -1 and not c.reading]
            if fresh:
                self._spare.remove(fresh[0])
        cursor = fresh[0] if fresh else self._new_cursor()
        entries: list[EntryInfo] = []
        error: Optional[Error] = None
        try:
            while True:
                code = lib.deovk_next_entry(cursor.handle)
                if code == _binding.END:
                    break
                if code != _binding.OK:
                    error = _error(code, cursor.handle)
                    break
                entries.append(cursor.current(len(entries)))
        finally:
            cursor.free()
        with self._lock:
            if self._entries is None:
                self._listing_error = error
                self._by_name = {entry.name: entry for entry in entries}
                self._entries = entries
            return self._entries

    @property
    def listing_error(self) -> Optional[Error]:
        """None when the listing reached the archive's end marker; else the
        error (a damaged header, an archive cut short) that ended it, after
        which infolist() holds the entries before it, as `deovk l` lists
        them before its error."""
        self._listing()
        return self._listing_error

    def infolist(self) -> list[EntryInfo]:
        """The entries in archive order (see listing_error for a damaged
        archive)."""
        return list(self._listing())

    def namelist(self) -> list[str]:
        """The entries' names (EntryInfo.name) in archive order."""
        return [entry.name for entry in self._listing()]

    def getinfo(self, name: str) -> EntryInfo:
        """The entry of that name (the last one, when several share it);
        KeyError when there is none."""
        self._listing()
        try:
            return self._by_name[name]
        except KeyError:
            raise KeyError(f"There is no entry named {name!r} in the archive") from None

    def __iter__(self) -> Iterator[EntryInfo]:
        return iter(self._listing())

    def __len__(self) -> int:
        return len(self._listing())

    def __contains__(self, name: object) -> bool:
        self._listing()
        return name in self._by_name

    def _entry(self, entry: Union[str, EntryInfo]) -> EntryInfo:
        return entry if isinstance(entry, EntryInfo) else self.getinfo(entry)

    # --- one entry ---------------------------------------------------------

    def open(self, entry: Union[str, EntryInfo], mode: str = "r") -> EntryFile:
        """A binary file object over the entry's decoded bytes (read,
        readinto, iteration over lines), read as the library decodes them.

        The bytes are those `deovk x` writes, without line-end conversion.
        The read that reaches the end of damaged data raises the error met
        there, after every byte decoded before it has been returned:
        CRCError when the CRC-32 does not match, BadHuffmanCodeError or
        ReadError where decoding stopped.
        Entries that cannot be decoded raise EncryptedError or
        UnsupportedError on the first read. Several entries may be open at
        once, and stay readable after the archive is closed.
        """
        if mode != "r":
            raise ValueError('open() requires mode "r"')
        found = self._entry(entry)
        return EntryFile(self, found, self._cursor_at(found))

    def read(self, entry: Union[str, EntryInfo]) -> bytes:
        """The entry's decoded bytes; raises the error of damaged data as
        open()'s reads do (the bytes before it are then lost)."""
        with self.open(entry) as stream:
            return stream.read()

    def extract(self, entry: Union[str, EntryInfo], path: Optional[StrPath] = None, paths: bool = True) -> str:
        """Decodes the entry into a new file under the directory path (by
        default the current one), as `deovk x` (paths) or `deovk e` does,
        and returns the file's path.

        The library's rules hold: directories are never created (each one of
        the entry's path must exist), no file is replaced (ExistsError), no
        symbolic link is followed, a name that would leave the directory is
        refused (UnsafeNameError). The file gets the entry's date and, for
        DOS entries, its read-only attribute. A CRCError leaves the whole
        file in place.
        """
        found = self._entry(entry)
        directory = os.fsdecode(path) if path is not None else os.curdir
        dirfd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            cursor = self._cursor_at(found)
            code = lib.deovk_extract_entry(cursor.handle, dirfd, _binding.EXTRACT_PATHS if paths else 0)
            error = _error(code, cursor.handle, entry=found.name) if code != _binding.OK else None
            cursor.moved = error is not None
            self._give_back(cursor)
        finally:
            os.close(dirfd)
        if error is not None:
            raise error
        return os.path.join(directory, found.created_name(paths))

    # --- the whole archive -------------------------------------------------

    def _pass(self, run: Callable[[Any, _Calls], int], progress: Optional[ProgressCallback]) -> tuple[int, list[Verdict]]:
        """Runs a whole-archive call on a handle of its own; returns its
        code (OK or ERR_ENTRIES) and the verdicts, or raises the error that
        ended it early with the verdicts so far."""
        calls = _Calls(progress)
        cursor = self._new_cursor(calls if progress is not None else None)
        try:
            code = run(cursor.handle, calls)
            if calls.exception is not None:
                raise calls.exception
            error = None
            if code not in (_binding.OK, _binding.ERR_ENTRIES):
                error = _error(code, cursor.handle)
                if calls.results and not calls.results[-1].ok and calls.results[-1].code == code:
                    error.entry = calls.results[-1].entry.name
        finally:
            cursor.free()
        if error is not None:
            error.results = calls.results
            raise error
        return code, calls.results

    def test(self, threads: Optional[int] = None, progress: Optional[ProgressCallback] = None) -> list[Verdict]:
        """Decodes every entry and checks its CRC-32, as `deovk t` does, on
        `threads` threads (None or 0: every processor the process may use;
        the results are the same whatever the number).

        Returns every entry's Verdict in archive order; an entry that failed
        (CRC error, encrypted, unsupported) has a Verdict that says so, and
        the pass goes on. When the pass ends early, the error that ended it
        is raised, and its `results` attribute holds the verdicts so far:
        a damaged header or an archive cut short between entries (HeaderError,
        ReadError...), whose verdicts are those of the entries before it; or
        a damaged entry that cannot be decoded further (BadHuffmanCodeError,
        ReadError), whose verdict is the last one.

        progress, when given, is called with a Progress as decoding goes on
        (on the calling thread); an exception it raises stops the pass and
        is raised from test().
        """
        def run(handle: Any, calls: _Calls) -> int:
            return lib.deovk_test_all(handle, _threads(threads), _on_entry, calls.handle)

        return self._pass(run, progress)[1]

    def testzip(self) -> Optional[str]:
        """As zipfile's: the name of the first entry that failed its test,
        None when every entry passed. A pass that ends early raises, as
        test() does."""
        for verdict in self.test():
            if not verdict.ok:
                return verdict.entry.name
        return None

    def extractall(self, path: Optional[StrPath] = None, threads: Optional[int] = None,
                   progress: Optional[ProgressCallback] = None, paths: bool = True) -> list[Verdict]:
        """Extracts every entry under the directory path (by default the
        current one), as `deovk x` (paths) or `deovk e` does, decoding on
        `threads` threads as test() does; each file follows extract()'s
        rules.

        Returns every entry's Verdict when all passed. When some did not,
        raises EntriesError, whose `results` holds every verdict; when the
        pass ends early, raises as test() does, with the verdicts so far.
        """
        directory = os.fsdecode(path) if path is not None else os.curdir
        dirfd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        flags = _binding.EXTRACT_PATHS if paths else 0

        def run(handle: Any, calls: _Calls) -> int:
            return lib.deovk_extract_all(handle, dirfd, flags, _threads(threads), _on_entry, calls.handle)

        try:
            code, results = self._pass(run, progress)
        finally:
            os.close(dirfd)
        if code == _binding.ERR_ENTRIES:
            error = EntriesError(_strerror(code), code=code)
            error.results = results
            raise error
        return results

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        return f"<deovk.Archive {self.filename!r} {state}>"


def _threads(threads: Optional[int]) -> int:
    if threads is None:
        return 0
    if not isinstance(threads, int) or isinstance(threads, bool) or threads < 0:
        raise ValueError(f"threads must be None or a number from 0 up, not {threads!r}")
    return threads


class EntryFile(io.BufferedIOBase):
    """The decoded bytes of one entry, as Archive.open gives them: a
    read-only, non-seekable binary file object over the library's pull
    reads.

    An error of the data (CRCError, BadHuffmanCodeError, ReadError) is
    raised by the first read that would otherwise return no byte, so reads
    of a size give every byte decoded before it; read() of everything left
    raises it instead of returning. Once raised, every later read raises
    it again.
    """

    def __init__(self, archive: Archive, entry: EntryInfo, cursor: _Cursor) -> None:
        super().__init__()
        self._archive = archive
        self._cursor: Optional[_Cursor] = cursor
        cursor.reading = True
        self.entry = entry
        self.name = entry.name
        self._ended = False
        self._error: Optional[Error] = None
        self._ahead = b""  # bytes pulled by peek and not yet read
        self._scratch = bytearray()
        self._pulled = 0  # bytes the pull reads gave
        # The library's handle serves one thread at a time.
        self._lock = threading.RLock()

    def readable(self) -> bool:
        return True

    def tell(self) -> int:
        """The number of bytes read so far."""
        if self._cursor is None:
            raise ValueError("I/O operation on closed file.")
        return self._pulled - len(self._ahead)

    def _pull(self, view: memoryview) -> int:
        """One pull read into view: the bytes it got, 0 at the end of the
        data or at an error, which is kept in _error."""
        if self._cursor is None:
            raise ValueError("I/O operation on closed file.")
        if self._ended or len(view) == 0:
            return 0
        got = lib.deovk_read_data(self._cursor.handle, ffi.from_buffer(view, require_writable=True), len(view))
        if got > 0:
            self._pulled += got
            return got
        self._ended = True
        if got < 0:
            self._cursor.moved = True
            self._error = _error(got, self._cursor.handle, entry=self.entry.name)
        return 0

    def _fill(self, view: memoryview, once: bool) -> int:
        """Fills view from the bytes ahead, then by pull reads (one when
        once); raises the kept error when no byte came."""
        with self._lock:
            return self._fill_locked(view, once)

    def _fill_locked(self, view: memoryview, once: bool) -> int:
        done = 0
        if self._ahead:
            done = min(len(view), len(self._ahead))
            view[:done] = self._ahead[:done]
            self._ahead = self._ahead[done:]
            if once:
                return done
        while done < len(view):
            got = self._pull(view[done:])
            if got == 0:
                break
            done += got
            if once:
                break
        if done == 0 and self._error is not None and len(view) > 0:
            raise self._error
        return done

    def readinto(self, buffer: Any) -> int:
        return self._fill(memoryview(buffer).cast("B"), once=False)

    def readinto1(self, buffer: Any) -> int:
        return self._fill(memoryview(buffer).cast("B"), once=True)

    def _scratch_of(self, size: int) -> memoryview:
        # Reads of up to _READ_CHUNK land in one buffer kept for the file, so
        # that each read allocates only the bytes it returns.
        if size > _READ_CHUNK:
            return memoryview(bytearray(size))
        if len(self._scratch) < size:
            self._scratch = bytearray(_READ_CHUNK)
        return memoryview(self._scratch)[:size]

    def read(self, size: Optional[int] = -1) -> bytes:
        if size is None or size < 0:
            return self.readall()
        with self._lock:
            view = self._scratch_of(size)
            return bytes(view[:self._fill(view, once=False)])

    def read1(self, size: int = -1) -> bytes:
        with self._lock:
            view = self._scratch_of(size if size is not None and size >= 0 else _READ_CHUNK)
            return bytes(view[:self._fill(view, once=True)])

    def readall(self) -> bytes:
        """Every byte left; read() and read(-1) too. Reading to the end,
        it raises the error of damaged data (the bytes are then lost)."""
        # Room for the bytes the entry declares (a bound guards against a
        # damaged size), and one more to see the end without growing.
        declared = self.entry.compressed_size if self.entry.method == 0 else self.entry.original_size
        buffer = bytearray(min(declared, _FIRST_READ_ALL) + 1)
        done = 0
        with self._lock:
            while True:
                with memoryview(buffer) as view:
                    got = self._fill(view[done:], once=False)
                done += got
                if done < len(buffer):
                    break
                buffer.extend(bytes(len(buffer)))
            if self._error is not None:
                raise self._error
        with memoryview(buffer) as view:
            return bytes(view[:done])

    def peek(self, size: int = 0) -> bytes:
        """The bytes ahead without taking them: at least one unless at the
        end."""
        with self._lock:
            if not self._ahead:
                chunk = bytearray(64 * 1024)
                got = self._fill(memoryview(chunk), once=True)
                self._ahead = bytes(chunk[:got])
            return self._ahead

    def close(self) -> None:
        with self._lock:
            cursor, self._cursor = self._cursor, None
        if cursor is not None:
            self._archive._give_back(cursor)
        super().close()

    def __repr__(self) -> str:
        return f"<deovk.EntryFile {self.name!r}>"


def open(file: Union[StrPath, IO[bytes]], codepage: Optional[str] = None) -> Archive:  # noqa: A001
    """Opens an OVK archive and reads its main header.

    file is a path (str, bytes or os.PathLike) or a binary file object. A
    file object on a seekable file of the file system is read through its
    descriptor (duplicated, so it may be closed afterwards; its position is
    neither used nor moved). Any other binary file object (io.BytesIO, a
    pipe, a wrapper) is first copied into an unlinked temporary file: from
    its start when it can seek, else from where it stands.

    codepage is the DOS code page that names of entries made on DOS are read
    in ("437", "850", a name iconv knows such as "KOI8-R", or "raw" for the
    bytes as stored); None takes the environment variable DEOVK_CODEPAGE,
    else 437. One the host does not know raises CodePageError.

    Raises CannotOpenError (with errno) when the file cannot be opened or
    is a directory (EISDIR), a FIFO or a socket (ESPIPE),
    NotAnArchiveError when it holds no archive header, HeaderError,
    HeaderCRCError or ReadError when the main header is damaged.
    """
    if isinstance(file, (str, bytes, os.PathLike)):
        filename = os.fsdecode(file)
        try:
            # Without O_NONBLOCK, opening a FIFO would wait for a writer.
            fd = os.open(file, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
        except OSError as failure:
            error = _error(-5, errno=failure.errno)
            error.filename = filename
            raise error from failure
        os.set_blocking(fd, True)
    else:
        if isinstance(file, io.TextIOBase) or not callable(getattr(file, "read", None)):
            raise TypeError(f"deovk.open needs a path or a binary file object, not {type(file).__name__}")
        name = getattr(file, "name", None)
        filename = os.fsdecode(name) if isinstance(name, (str, bytes, os.PathLike)) else None
        fd = _fd_of(file)
    try:
        mode = os.fstat(fd).st_mode
        # The library reads at positions of its own, which a directory, a
        # FIFO or a socket has not.
        unreadable = errno.EISDIR if stat.S_ISDIR(mode) else \
            errno.ESPIPE if stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode) else 0
        if unreadable:
            error = _error(-5, errno=unreadable)
            error.filename = filename
            raise error
        return Archive(fd, codepage, filename)
    except BaseException:
        os.close(fd)
        raise

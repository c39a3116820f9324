"""The exceptions of the package: one tree under Error, one class per code."""
from __future__ import annotations

from typing import TYPE_CHECKING, Optional

if TYPE_CHECKING:
    from ._archive import Verdict


class Error(Exception):
    """A failure of libdeovk.

    Attributes:
        code: the library's code (a negative DEOVK_ERR_* number).
        errno: the errno of the host's failure behind it (opening, reading,
            creating or writing a file), else 0.
        offset: where in the archive file the damage was found (a header,
            or where decoding stopped in an entry's data), else None.
        entry: the name of the entry concerned, else None.
        results: for Archive.test and Archive.extractall, the verdicts of
            the entries handled before the call failed, else None.
    """

    code: int = 0

    def __init__(
        self,
        message: str,
        code: Optional[int] = None,
        errno: int = 0,
        offset: Optional[int] = None,
        entry: Optional[str] = None,
    ) -> None:
        super().__init__(message)
        if code is not None:
            self.code = code
        self.errno = errno
        self.offset = offset
        self.entry = entry
        self.results: Optional[list[Verdict]] = None

    def __reduce__(self) -> tuple:
        # OSError keeps errno and filename outside __dict__: carry them too,
        # so that an error pickled to another process (a worker's) stays whole.
        state = dict(self.__dict__, errno=self.errno)
        if isinstance(self, OSError):
            state["filename"] = self.filename
        return (type(self), self.args[:1], state)

    def __str__(self) -> str:
        text = str(self.args[0]) if self.args else ""
        if self.entry is not None:
            text = f"{self.entry}: {text}"
        return text


class InvalidArgumentError(Error, ValueError):
    """A NULL handle or pointer, a bad flag or descriptor (DEOVK_ERR_INVALID_ARGUMENT)."""

    code = -1


class NoEntryError(Error):
    """No current entry (DEOVK_ERR_NO_ENTRY)."""

    code = -2


class ClosedError(Error, ValueError):
    """The archive was closed (DEOVK_ERR_CLOSED)."""

    code = -3


class NoMemoryError(Error, MemoryError):
    """Memory ran out (DEOVK_ERR_NO_MEMORY)."""

    code = -4


class CannotOpenError(Error, OSError):
    """The archive cannot be opened; errno says why (DEOVK_ERR_CANNOT_OPEN)."""

    code = -5


class DamagedError(Error):
    """The archive's headers or an entry's data are damaged or cut short."""


class NotAnArchiveError(DamagedError):
    """No archive header in the file (DEOVK_ERR_NOT_AN_ARCHIVE)."""

    code = -6


class InvalidCommentHeaderError(NotAnArchiveError):
    """The archive begins with its end marker (DEOVK_ERR_INVALID_COMMENT_HEADER)."""

    code = -7


class HeaderError(DamagedError):
    """A header without its id, or longer than 2,600 bytes (DEOVK_ERR_BAD_HEADER)."""

    code = -8


class HeaderCRCError(HeaderError):
    """A header whose CRC does not match (DEOVK_ERR_HEADER_CRC)."""

    code = -9


class ReadError(DamagedError):
    """The archive ended early or could not be read (DEOVK_ERR_READ)."""

    code = -10


class BadHuffmanCodeError(DamagedError):
    """Compressed data whose codes cannot decode (DEOVK_ERR_BAD_HUFFMAN_CODE)."""

    code = -11


class CRCError(DamagedError):
    """Decoded data whose CRC-32 does not match the entry's (DEOVK_ERR_CRC)."""

    code = -12


class NotDecodableError(Error):
    """An entry the library cannot decode."""


class EncryptedError(NotDecodableError):
    """The entry is password encrypted (DEOVK_ERR_ENCRYPTED)."""

    code = -13


class UnsupportedError(NotDecodableError):
    """The entry's version, method or file type is unknown (DEOVK_ERR_UNSUPPORTED)."""

    code = -14


class ExtractError(Error, OSError):
    """An entry could not be stored as a file."""


class ExistsError(ExtractError):
    """A directory entry of that name exists (DEOVK_ERR_EXISTS)."""

    code = -15


class UnsafeNameError(ExtractError):
    """The entry's name would leave the directory (DEOVK_ERR_UNSAFE_NAME)."""

    code = -16


class CannotCreateError(ExtractError):
    """The file cannot be created (DEOVK_ERR_CANNOT_CREATE)."""

    code = -17


class WriteError(ExtractError):
    """The file could not be stored whole (DEOVK_ERR_WRITE)."""

    code = -18


class CancelledError(Error):
    """A callback cancelled the call (DEOVK_ERR_CANCELLED)."""

    code = -19


class BusyError(Error):
    """A call made on a handle from within its own callback (DEOVK_ERR_BUSY)."""

    code = -20


class CodePageError(Error, LookupError):
    """A code page the host does not know (DEOVK_ERR_CODE_PAGE)."""

    code = -21


class EntriesError(Error):
    """Some entries failed; results holds every entry's verdict (DEOVK_ERR_ENTRIES)."""

    code = -22


ERROR_CLASSES: dict[int, type[Error]] = {
    cls.code: cls
    for cls in (
        InvalidArgumentError, NoEntryError, ClosedError, NoMemoryError, CannotOpenError,
        NotAnArchiveError, InvalidCommentHeaderError, HeaderError, HeaderCRCError, ReadError,
        BadHuffmanCodeError, CRCError, EncryptedError, UnsupportedError, ExistsError,
        UnsafeNameError, CannotCreateError, WriteError, CancelledError, BusyError,
        CodePageError, EntriesError,
    )
}

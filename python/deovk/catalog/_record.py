"""What the catalog holds about one archive, and its rows."""
from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Optional

# The columns of a row, in order: the archive's fields, then the entry's.
# A row with no entry fields stands for an archive that could not be read
# to its end (archive_error says why) or that has no entries.
COLUMNS: tuple[str, ...] = (
    "archive_path",
    "archive_size",
    "archive_mtime",
    "archive_sha256",
    "archive_entries",
    "archive_error",
    "archive_detail",
    "entry_index",
    "entry_name",
    "original_size",
    "compressed_size",
    "method",
    "entry_date",
    "crc32",
    "verdict",
    "detail",
)

# The entry fields of a row: entry_index to detail.
EntryRow = tuple[int, str, int, int, int, Optional[str], str, str, Optional[str]]


def path_text(path: str) -> str:
    """The path as the catalog spells it: bytes that are not UTF-8 as \\xNN escapes."""
    return os.fsencode(path).decode("utf-8", "backslashreplace")


def stored_text(value: str) -> str:
    """A string from an archive with any lone surrogate spelled \\xNN, fit for UTF-8 files."""
    return value.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


@dataclass
class ArchiveRecord:
    """One archive's outcome: its fields, and one row per entry listed.

    error is None when every header was read to the end marker; otherwise a
    short name of what stopped the reading (e.g. "not_an_archive",
    "time_limit") and detail says it in words.
    """

    path: str
    size: Optional[int] = None
    mtime: Optional[str] = None
    sha256: Optional[str] = None
    error: Optional[str] = None
    detail: Optional[str] = None
    entries: list[EntryRow] = field(default_factory=list)

    def archive_fields(self) -> tuple:
        return (self.path, self.size, self.mtime, self.sha256, len(self.entries), self.error, self.detail)

    def rows(self) -> list[tuple]:
        """The archive's rows in COLUMNS order: one per entry, and one more without
        entry fields when the archive was not read to its end or has no entries."""
        head = self.archive_fields()
        rows = [head + entry for entry in self.entries]
        if self.error is not None or not self.entries:
            rows.append(head + (None,) * 9)
        return rows


def expected_row_count(entries: int, error: Optional[str]) -> int:
    """How many rows an archive with that many entries and that error has."""
    return entries + (1 if error is not None or entries == 0 else 0)

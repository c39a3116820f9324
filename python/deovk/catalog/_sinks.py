"""Where the catalog's rows go: an SQLite database, a CSV file or JSON Lines.

Only the process that runs the catalog writes, and it writes every archive's
rows at once (one transaction, or one write of whole lines), so that a run
killed at any moment leaves each archive either wholly in the catalog or not
at all. Opening a catalog again gives the archives already in it, which a
new run then skips.
"""
from __future__ import annotations

import csv
import io
import json
import os
import sqlite3
from typing import BinaryIO, Iterable, Iterator, Optional, Protocol

from ._record import COLUMNS, ArchiveRecord, expected_row_count

FORMATS = ("sqlite", "csv", "jsonl")


class Sink(Protocol):
    def done(self) -> set[str]:
        """The paths of the archives already catalogued."""

    def write(self, records: Iterable[ArchiveRecord]) -> None:
        """Adds the records of archives not yet catalogued, each whole."""

    def close(self) -> None:
        ...


def format_of(path: str, given: Optional[str]) -> str:
    """The format named, or else the one the file's extension says (SQLite by default)."""
    if given:
        return given
    extension = os.path.splitext(path)[1].lower()
    return {".csv": "csv", ".jsonl": "jsonl", ".ndjson": "jsonl"}.get(extension, "sqlite")


def open_sink(path: str, format: str) -> Sink:
    if format == "sqlite":
        return SQLiteSink(path)
    if format == "csv":
        return CSVSink(path)
    if format == "jsonl":
        return JSONLinesSink(path)
    raise ValueError(f"unknown catalog format {format!r}")


_SCHEMA = """
CREATE TABLE IF NOT EXISTS archives (
    path TEXT PRIMARY KEY,
    size INTEGER,
    mtime TEXT,
    sha256 TEXT,
    entries INTEGER NOT NULL,
    error TEXT,
    detail TEXT
);
CREATE TABLE IF NOT EXISTS entries (
    archive_path TEXT NOT NULL REFERENCES archives(path),
    entry_index INTEGER NOT NULL,
    name TEXT NOT NULL,
    original_size INTEGER NOT NULL,
    compressed_size INTEGER NOT NULL,
    method INTEGER NOT NULL,
    date TEXT,
    crc32 TEXT NOT NULL,
    verdict TEXT NOT NULL,
    detail TEXT,
    PRIMARY KEY (archive_path, entry_index)
) WITHOUT ROWID;
CREATE VIEW IF NOT EXISTS catalog AS
    SELECT a.path AS archive_path, a.size AS archive_size, a.mtime AS archive_mtime,
           a.sha256 AS archive_sha256, a.entries AS archive_entries,
           a.error AS archive_error, a.detail AS archive_detail,
           e.entry_index, e.name AS entry_name, e.original_size, e.compressed_size,
           e.method, e.date AS entry_date, e.crc32, e.verdict, e.detail
    FROM entries e JOIN archives a ON a.path = e.archive_path
    UNION ALL
    SELECT path, size, mtime, sha256, entries, error, detail,
           NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL
    FROM archives WHERE error IS NOT NULL OR entries = 0;
"""


class SQLiteSink:
    """Tables archives (one row per archive, keyed by path) and entries, and the
    view catalog with the rows in COLUMNS order. One transaction per batch."""

    def __init__(self, path: str) -> None:
        self._db = sqlite3.connect(path, isolation_level=None)
        # Write-ahead logging lets others query the catalog while it grows.
        self._db.execute("PRAGMA journal_mode=WAL")
        self._db.execute("PRAGMA synchronous=NORMAL")
        self._db.executescript(_SCHEMA)

    def done(self) -> set[str]:
        return {path for (path,) in self._db.execute("SELECT path FROM archives")}

    def write(self, records: Iterable[ArchiveRecord]) -> None:
        cursor = self._db.cursor()
        cursor.execute("BEGIN IMMEDIATE")
        try:
            for record in records:
                cursor.execute("INSERT OR IGNORE INTO archives VALUES (?, ?, ?, ?, ?, ?, ?)", record.archive_fields())
                if cursor.rowcount == 1:
                    cursor.executemany(
                        "INSERT INTO entries VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        ((record.path,) + entry for entry in record.entries),
                    )
            cursor.execute("COMMIT")
        except BaseException:
            cursor.execute("ROLLBACK")
            raise

    def close(self) -> None:
        self._db.close()


class _Lines:
    """The whole lines of a file from an offset, as text; end is where the
    last one given ends. A last line without its line end is not given."""

    def __init__(self, file: BinaryIO, offset: int) -> None:
        self._file = file
        self.end = offset

    def __iter__(self) -> Iterator[str]:
        for line in self._file:
            if not line.endswith(b"\n"):
                return
            self.end += len(line)
            yield line.decode("utf-8", "replace")


class _FlatSink:
    """A file of rows in COLUMNS order, an archive's rows one after another.

    On opening, a tail left by a killed run (a last line cut short, or an
    archive with fewer rows than its archive_entries and archive_error call
    for) is cut off, so that the archive is done again.
    """

    def __init__(self, path: str) -> None:
        self._done: set[str] = set()
        keep = self._read_existing(path)
        self._file = open(path, "a+b")
        self._file.truncate(keep)
        self._file.seek(keep)
        if keep == 0:
            self._file.write(self._heading())

    def _read_existing(self, path: str) -> int:
        """Reads the rows already there, line by line; returns the length of the whole archives."""
        try:
            file = open(path, "rb")
        except FileNotFoundError:
            return 0
        with file:
            heading = file.read(len(self._heading()))
            if heading != self._heading():
                if self._heading().startswith(heading) and not file.read(1):
                    return 0  # a run stopped while it began the file
                raise ValueError(f"{path} is not a catalog of this format")
            keep = len(heading)
            group: Optional[str] = None
            needed = seen = 0
            for values, end in self._rows(_Lines(file, keep)):
                if values is None:
                    break
                path_value, entries, error = values
                if path_value != group:
                    if seen != needed:
                        break
                    group, needed, seen = path_value, expected_row_count(entries, error), 0
                seen += 1
                if seen == needed:
                    self._done.add(path_value)
                    keep = end
            return keep

    def done(self) -> set[str]:
        return set(self._done)

    def write(self, records: Iterable[ArchiveRecord]) -> None:
        chunk = bytearray()
        for record in records:
            if record.path in self._done:
                continue
            self._done.add(record.path)
            chunk += self._lines(record.rows())
        if chunk:
            self._file.write(chunk)
            self._file.flush()

    def close(self) -> None:
        self._file.close()

    def _heading(self) -> bytes:
        raise NotImplementedError

    def _lines(self, rows: list[tuple]) -> bytes:
        raise NotImplementedError

    def _rows(self, lines: _Lines) -> Iterator[tuple[Optional["_RowKey"], int]]:
        """Each row's archive_path, archive_entries and archive_error (None for a
        row cut short or not of a catalog), and where in the file the row ends."""
        raise NotImplementedError


class CSVSink(_FlatSink):
    """CSV with a heading line; empty fields for None."""

    def _heading(self) -> bytes:
        return (",".join(COLUMNS) + "\n").encode()

    def _lines(self, rows: list[tuple]) -> bytes:
        text = io.StringIO()
        writer = csv.writer(text, lineterminator="\n")
        writer.writerows(rows)
        return text.getvalue().encode()

    def _rows(self, lines: _Lines) -> Iterator[tuple[Optional[_RowKey], int]]:
        try:
            for fields in csv.reader(lines, strict=True):
                yield _row_key(fields[0], fields[4], fields[5] or None) if len(fields) == len(COLUMNS) else None, lines.end
        except csv.Error:
            yield None, lines.end


class JSONLinesSink(_FlatSink):
    """One JSON object per row, its keys COLUMNS, null for None."""

    def _heading(self) -> bytes:
        return b""

    def _lines(self, rows: list[tuple]) -> bytes:
        return "".join(json.dumps(dict(zip(COLUMNS, row)), ensure_ascii=False) + "\n" for row in rows).encode()

    def _rows(self, lines: _Lines) -> Iterator[tuple[Optional[_RowKey], int]]:
        for line in lines:
            try:
                row = json.loads(line)
                yield _row_key(row["archive_path"], row["archive_entries"], row["archive_error"]), lines.end
            except (ValueError, KeyError, TypeError):
                yield None, lines.end


_RowKey = tuple[str, int, Optional[str]]


def _row_key(path: object, entries: object, error: object) -> Optional[_RowKey]:
    """archive_path, archive_entries and archive_error of a row read back, or None when not of a catalog."""
    try:
        return str(path), int(str(entries)), (None if error is None else str(error))
    except ValueError:
        return None

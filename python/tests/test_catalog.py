"""python3 -m deovk.catalog over a generated collection of archives.

The collection holds 2,000 archives and files made from a few dozen packed
by ovk_pack: most are sound copies, the others damaged in known ways. The
catalog of a run on one thread is checked against what each file is meant
to give; the runs on a cluster of separate processes, with a worker killed,
and stopped then run again must give that same catalog.
"""
from __future__ import annotations

import json
import os
import random
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import time
import zlib
from pathlib import Path
from typing import Any, Iterator, Optional

import pytest

from conftest import SOURCE_DIR, data_offset, header_offsets, pack, patch_header, write_files

from deovk.catalog import COLUMNS, Limits, catalog_archive, open_sink
from deovk.catalog import _work
from deovk.catalog._record import ArchiveRecord

COLLECTION_SIZE = 2000
# Every how many files one is damaged, and in which ways, in turn.
DAMAGE_EVERY = 7
DAMAGES = ("truncated", "data_flipped", "crc_mismatch", "header_crc", "not_an_archive", "empty", "declares_4gib")

PYTHON = sys.executable
ENVIRONMENT = dict(os.environ, PYTHONPATH=str(SOURCE_DIR / "python"))


# --- the collection ------------------------------------------------------

def _packed_bases(directory: Path) -> list[tuple[bytes, list[tuple[str, bytes]]]]:
    """A few dozen sound archives, in every method, and the files in each."""
    rng = random.Random(29)
    words = [b"archive", b"floppy", b"README", b"\r\n", b"DOS", b"0123456789", b"data "]
    bases = []
    for number in range(30):
        files = {}
        for index in range(1 + number % 4):
            size = rng.choice([0, 10, 300, 5000, 40000])
            if number % 3:
                data = b"".join(rng.choice(words) for _ in range(size // 5))[:size]
            else:
                data = rng.randbytes(size)
            files[f"d{number}/F{index}.TXT" if index % 2 else f"FILE{index}.DAT"] = data
        names = write_files(directory, files)
        archive = pack(directory / f"base{number}.ovk", directory, names, method=number % 5)
        bases.append((archive.read_bytes(), [(name.replace("/", "\\"), files[name]) for name in names]))
    return bases


def _damaged(kind: str, data: bytes, rng: random.Random) -> bytes:
    if kind == "truncated":
        return data[:rng.randrange(header_offsets(data)[1] + 1, len(data) - 4)]
    if kind == "data_flipped":
        at = data_offset(data, 1)
        patched = bytearray(data)
        patched[at + struct.unpack_from("<I", data, header_offsets(data)[1] + 16)[0] // 2] ^= 0x55
        return bytes(patched)
    if kind == "crc_mismatch":
        return patch_header(data, 1, 20, b"\x00\x00\x00\x00")
    if kind == "header_crc":
        return patch_header(data, 1, 30, b"\x01", fix_crc=False)
    if kind == "not_an_archive":
        return rng.randbytes(rng.randrange(1, 3000)).replace(b"\x60\xea", b"")
    if kind == "empty":
        return b""
    return patch_header(data, 1, 16, struct.pack("<I", 0xFFFFFFFF))


@pytest.fixture(scope="session")
def collection(tmp_path_factory: pytest.TempPathFactory) -> dict[str, Any]:
    """The collection's root and what each file in it is: "sound" with its
    entries (name, bytes), or the damage done."""
    bases = _packed_bases(tmp_path_factory.mktemp("bases"))
    root = tmp_path_factory.mktemp("collection")
    rng = random.Random(2026)
    made: dict[str, Any] = {}
    for number in range(COLLECTION_SIZE):
        data, entries = bases[number % len(bases)]
        directory = root / f"shelf{number % 13:02d}" / f"box{number % 5}"
        directory.mkdir(parents=True, exist_ok=True)
        path = directory / f"A{number:05d}.OVK"
        if number % DAMAGE_EVERY == 3 and entries[0][1]:
            kind = DAMAGES[(number // DAMAGE_EVERY) % len(DAMAGES)]
            path.write_bytes(_damaged(kind, data, rng))
            made[str(path)] = kind
        else:
            path.write_bytes(data)
            made[str(path)] = entries
    # Files that are no archive at all: a dangling link, a FIFO.
    os.symlink(root / "nowhere", root / "shelf00" / "GONE.OVK")
    made[str(root / "shelf00" / "GONE.OVK")] = "dangling"
    os.mkfifo(root / "shelf01" / "PIPE.OVK")
    made[str(root / "shelf01" / "PIPE.OVK")] = "fifo"
    return {"root": root, "made": made}


# Entries that declare 4 GiB but hold a few hundred bytes decode garbage for
# a minute unless stopped; every run stops them at the same size.
SIZE_LIMIT = ("--max-bytes", "64M")


def _catalog_command(*arguments: str) -> list[str]:
    return [PYTHON, "-m", "deovk.catalog", "--no-progress", *SIZE_LIMIT, *arguments]


def _run_catalog(*arguments: str, check: bool = True) -> subprocess.CompletedProcess:
    return subprocess.run(_catalog_command(*arguments), env=ENVIRONMENT,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=check, timeout=120)


def _rows(catalog: Path) -> list[tuple]:
    with sqlite3.connect(catalog) as db:
        return sorted(db.execute("SELECT * FROM catalog"), key=lambda row: (row[0], row[7] is None, row[7] or 0))


@pytest.fixture(scope="session")
def reference(collection: dict[str, Any], tmp_path_factory: pytest.TempPathFactory) -> list[tuple]:
    """The catalog of a run on one thread of one process."""
    catalog = tmp_path_factory.mktemp("reference") / "catalog.sqlite"
    _run_catalog(str(collection["root"]), "-o", str(catalog), "-j", "1")
    return _rows(catalog)


# --- the reference catalog against what each file is -----------------------

def test_the_catalog_says_what_each_file_is(collection: dict[str, Any], reference: list[tuple]) -> None:
    by_archive: dict[str, list[tuple]] = {}
    for row in reference:
        by_archive.setdefault(row[0], []).append(row)
    assert set(by_archive) == set(collection["made"])
    column = {name: index for index, name in enumerate(COLUMNS)}
    for path, made in collection["made"].items():
        rows = by_archive[path]
        first = rows[0]
        if isinstance(made, list):
            data = Path(path).read_bytes()
            assert [(r[column["entry_name"]], r[column["original_size"]], r[column["crc32"]], r[column["verdict"]])
                    for r in rows] == [(name, len(content), f"{zlib.crc32(content):08X}", "ok")
                                       for name, content in made], path
            assert first[column["archive_error"]] is None
            assert first[column["archive_size"]] == len(data)
            assert first[column["archive_sha256"]] == __import__("hashlib").sha256(data).hexdigest()
            continue
        errors = {r[column["archive_error"]] for r in rows} | {r[column["verdict"]] for r in rows}
        expected = {
            "truncated": {"read", "bad_huffman_code", "crc", "bad_header"},
            "data_flipped": {"crc", "bad_huffman_code", "read"},
            "crc_mismatch": {"crc"},
            "header_crc": {"header_crc"},
            "not_an_archive": {"not_an_archive"},
            "empty": {"not_an_archive"},
            "declares_4gib": {"size_limit"},
            "dangling": {"cannot_open"},
            "fifo": {"not_a_file"},
        }[made]
        assert errors & expected, (path, made, rows)
        assert all(r[column["archive_detail"]] or r[column["detail"]] for r in rows
                   if r[column["archive_error"]] is not None), rows

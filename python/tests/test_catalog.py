"""python3 -m deovk.catalog over a generated collection of archives.

The collection holds 2,000 archives and files made from a few dozen packed
by ovk_pack: most are sound copies, the others damaged in known ways. The
catalog of a run on one thread is checked against what each file is meant
to give; the runs on a cluster of separate processes, with a worker killed,
and stopped then run again must give that same catalog.
"""
from __future__ import annotations

import hashlib
import json
import os
import random
import sqlite3
import struct
import subprocess
import sys
import time
import warnings
import zlib
from pathlib import Path
from types import SimpleNamespace
from typing import Any, Iterator, Optional

import pytest

from conftest import SOURCE_DIR, data_offset, header_offsets, pack, patch_header, write_files

from deovk.catalog import COLUMNS, Limits, catalog_archive, open_sink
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
        stored_size = struct.unpack_from("<I", data, header_offsets(data)[1] + 4 + 12)[0]
        patched[at + stored_size // 2] ^= 0x55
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
    """The collection's root, and for each file in it the entries packed
    (name, bytes) when it is sound, else the name of the damage done."""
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
    return [PYTHON, "-m", "deovk.catalog", *SIZE_LIMIT, *arguments]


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
            assert first[column["archive_sha256"]] == hashlib.sha256(data).hexdigest()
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


# --- the same catalog, however it is run ---------------------------------

def _count_done(catalog: Path) -> int:
    try:
        with sqlite3.connect(catalog, timeout=5) as db:
            return db.execute("SELECT count(*) FROM archives").fetchone()[0]
    except sqlite3.OperationalError:  # not made yet
        return 0


def _wait_for_done(catalog: Path, count: int, run: subprocess.Popen) -> None:
    """Waits until the catalog holds `count` archives, the run still going."""
    deadline = time.monotonic() + 60
    while _count_done(catalog) < count:
        assert run.poll() is None, run.communicate()
        assert time.monotonic() < deadline
        time.sleep(0.02)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory: pytest.TempPathFactory) -> Iterator[dict[str, Any]]:
    """A scheduler and two workers of one thread, each a process of its own on
    127.0.0.1; the test that kills a worker comes last."""
    tmp_path = tmp_path_factory.mktemp("cluster")
    scheduler_file = tmp_path / "scheduler.json"
    quiet = dict(ENVIRONMENT, DASK_DISTRIBUTED__LOGGING__DISTRIBUTED="error")
    processes = [subprocess.Popen(
        [PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
         "--dashboard-address", "127.0.0.1:0", "--scheduler-file", str(scheduler_file)], env=quiet)]
    try:
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() or not scheduler_file.read_text().strip():
            assert time.monotonic() < deadline and processes[0].poll() is None
            time.sleep(0.05)
        address = json.loads(scheduler_file.read_text())["address"]
        workers = [subprocess.Popen(
            [PYTHON, "-m", "distributed.cli.dask_worker", "--scheduler-file", str(scheduler_file),
             "--host", "127.0.0.1", "--nthreads", "1", "--no-nanny", "--no-dashboard",
             "--local-directory", str(tmp_path / f"worker{number}")], env=quiet) for number in range(2)]
        processes += workers
        from distributed import Client
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # of tornado, under this distributed
            with Client(address, timeout="30s") as client:
                client.wait_for_workers(2, timeout=60)
        yield {"address": address, "workers": workers}
    finally:
        for process in reversed(processes):
            process.terminate()
        for process in processes:
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def test_a_cluster_of_separate_processes_gives_the_same_catalog(
        collection: dict[str, Any], reference: list[tuple], cluster: dict[str, Any], tmp_path: Path) -> None:
    catalog = tmp_path / "cluster.sqlite"
    _run_catalog(str(collection["root"]), "-o", str(catalog), "--scheduler", cluster["address"])
    assert _rows(catalog) == reference


def test_a_worker_killed_midway_loses_nothing(
        collection: dict[str, Any], reference: list[tuple], cluster: dict[str, Any], tmp_path: Path) -> None:
    catalog = tmp_path / "killed.sqlite"
    run = subprocess.Popen(
        _catalog_command(str(collection["root"]), "-o", str(catalog), "--scheduler", cluster["address"],
                         "--batch", "8"), env=ENVIRONMENT, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _wait_for_done(catalog, COLLECTION_SIZE // 5, run)
    cluster["workers"][0].kill()
    assert run.wait(timeout=120) == 0, run.communicate()
    assert _count_done(catalog) > 0 and cluster["workers"][0].poll() is not None
    assert _rows(catalog) == reference


def test_a_run_stopped_and_run_again_gives_the_same_catalog(
        collection: dict[str, Any], reference: list[tuple], tmp_path: Path) -> None:
    catalog = tmp_path / "stopped.sqlite"
    run = subprocess.Popen(_catalog_command(str(collection["root"]), "-o", str(catalog), "--batch", "4"),
                           env=ENVIRONMENT, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _wait_for_done(catalog, COLLECTION_SIZE // 5, run)
    run.kill()
    run.wait()
    stopped_at = _count_done(catalog)
    assert stopped_at < len(collection["made"])
    _run_catalog(str(collection["root"]), "-o", str(catalog), "--progress")
    assert _rows(catalog) == reference
    again = _run_catalog(str(collection["root"]), "-o", str(catalog), "--progress")
    assert again.stderr.endswith(f"0 archives catalogued (0 not read to their end), 0 entries (0 not ok); "
                                 f"{len(collection['made'])} already in {catalog}\n")


# --- the other catalog formats --------------------------------------------

def _flat_rows(catalog: Path, format: str) -> list[tuple]:
    if format == "jsonl":
        lines = catalog.read_text().splitlines()
        rows = [tuple(json.loads(line)[column] for column in COLUMNS) for line in lines]
    else:
        import csv
        with catalog.open(newline="") as file:
            reader = csv.reader(file)
            assert next(reader) == list(COLUMNS)
            rows = [tuple(None if value == "" else value for value in row) for row in reader]
    return sorted(rows, key=lambda row: (row[0], row[7] is None, int(row[7] or 0)))


@pytest.mark.parametrize("format, where", [("csv", []), ("jsonl", ["--local-cluster", "2"])])
def test_a_list_of_paths_catalogued_in_csv_and_json_lines(
        collection: dict[str, Any], reference: list[tuple], tmp_path: Path, format: str, where: list[str]) -> None:
    # Some archives of the collection, and paths that are no archives: a
    # directory, a missing file, a name that is not UTF-8.
    chosen = sorted(collection["made"])[::40]
    (tmp_path / "dir").mkdir()
    (tmp_path / os.fsdecode(b"BAD\xff.OVK")).write_bytes(b"")
    odd = [tmp_path / "dir", tmp_path / "missing", tmp_path / os.fsdecode(b"BAD\xff.OVK")]
    listing = tmp_path / "list.txt"
    listing.write_bytes(b"".join(os.fsencode(str(path)) + b"\n" for path in chosen + odd))
    catalog = tmp_path / f"catalog.{format}"
    _run_catalog("--list", str(listing), "-o", str(catalog), *where)
    as_text = str if format == "csv" else (lambda value: value)
    expected = [tuple(None if value is None else as_text(value) for value in row)
                for row in reference if row[0] in set(chosen)]
    rows = _flat_rows(catalog, format)
    assert [row for row in rows if row[0] in set(chosen)] == expected
    assert sorted((row[0], row[5]) for row in rows if row[0] not in set(chosen)) == [
        (f"{tmp_path}/BAD\\xff.OVK", "not_an_archive"),
        (f"{tmp_path}/dir", "directory"),
        (f"{tmp_path}/missing", "cannot_open"),
    ]


@pytest.mark.parametrize("format", ["csv", "jsonl"])
def test_a_flat_catalog_cut_short_is_taken_up_at_its_last_whole_archive(tmp_path: Path, format: str) -> None:
    catalog = tmp_path / f"catalog.{format}"
    whole = [ArchiveRecord("/a.ovk", 10, error="read", detail="cut short",
                           entries=[(0, "X", 1, 1, 0, None, "00000000", "ok", None)]),
             ArchiveRecord("/b.ovk", 0, error="not_an_archive", detail="no header"),
             ArchiveRecord("/c.ovk", 20, entries=[(0, "A\nB", 2, 2, 0, "1990-01-01T00:00:00", "0000ABCD", "ok", None)])]
    sink = open_sink(str(catalog), format)
    sink.write(whole)
    sink.close()
    full = catalog.read_bytes()
    cut_archive = ArchiveRecord("/d.ovk", 30, entries=[(0, "Y", 1, 1, 0, None, "00000000", "ok", None),
                                                       (1, "Z", 1, 1, 0, None, "00000000", "crc", "CRC error")])
    sink = open_sink(str(catalog), format)
    sink.write([cut_archive])
    sink.close()
    with_d = catalog.read_bytes()
    last_row = with_d.rindex(b"\n", 0, len(with_d) - 1) + 1
    for cut in (with_d[:last_row], with_d[:last_row + 5]):  # d's second row lost, or half written
        catalog.write_bytes(cut)
        sink = open_sink(str(catalog), format)
        assert sink.done() == {"/a.ovk", "/b.ovk", "/c.ovk"}
        sink.close()
        assert catalog.read_bytes() == full
    sink = open_sink(str(catalog), format)
    sink.write([cut_archive, whole[0]])
    sink.close()
    assert catalog.read_bytes() == with_d


# --- one archive's record --------------------------------------------------

@pytest.fixture
def archive_of_three(tmp_path: Path) -> Path:
    names = write_files(tmp_path, {"ONE.TXT": b"one" * 1000, "TWO.TXT": b"two" * 2000, "THREE.TXT": b"3" * 30})
    return pack(tmp_path / "THREE.OVK", tmp_path, names, method=1)


@pytest.mark.parametrize("limits, verdicts, error", [
    (Limits(), ["ok", "ok", "ok"], None),
    (Limits(entries=2), ["ok", "ok"], "entry_limit"),
    (Limits(decoded_bytes=5000), ["ok", "size_limit", "ok"], None),
    (Limits(codepage="no-such-page"), [], "code_page"),
])
def test_limits_of_one_archive(archive_of_three: Path, limits: Limits, verdicts: list[str],
                               error: Optional[str]) -> None:
    record = catalog_archive(str(archive_of_three), limits)
    assert [entry[7] for entry in record.entries] == verdicts
    assert record.error == error


def test_the_time_limit_stops_an_entry_that_decodes_for_long(archive_of_three: Path, tmp_path: Path) -> None:
    # The first entry declares 4 GiB from a few hundred stored bytes: its
    # decoding goes on for a minute unless stopped.
    damaged = tmp_path / "LONG.OVK"
    damaged.write_bytes(patch_header(archive_of_three.read_bytes(), 1, 16, struct.pack("<I", 0xFFFFFFFF)))
    record = catalog_archive(str(damaged), Limits(time=1.0))
    assert [entry[7] for entry in record.entries] == ["time_limit"] * 3
    assert record.error is None and record.sha256 is not None


# --- work that fails on the cluster ------------------------------------------

@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # of tornado, under this distributed
def test_an_archive_that_kills_its_workers_gets_a_row_and_the_rest_are_catalogued(
        archive_of_three: Path, tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    from distributed.scheduler import KilledWorker

    from deovk.catalog import ClusterChoice, run, walk
    from deovk.catalog import _run
    from deovk.catalog._work import catalog_batch

    # What the client is told when workers died on a task time after time.
    def dies_on_poison(paths: list[str], limits: Limits) -> list[ArchiveRecord]:
        if any(path.endswith("POISON.OVK") for path in paths):
            raise KilledWorker("task", SimpleNamespace(address="tcp://127.0.0.1:9"), 3)
        return catalog_batch(paths, limits)

    for number in range(5):
        (tmp_path / f"A{number}.OVK").write_bytes(archive_of_three.read_bytes())
    (tmp_path / "POISON.OVK").write_bytes(archive_of_three.read_bytes())
    archive_of_three.unlink()
    monkeypatch.setattr(_run, "catalog_batch", dies_on_poison)
    sink = open_sink(str(tmp_path / "catalog.jsonl"), "jsonl")
    summary = run(walk([str(tmp_path)], "*.ovk"), sink, ClusterChoice(threads=1), Limits())
    sink.close()
    rows = _flat_rows(tmp_path / "catalog.jsonl", "jsonl")
    assert [(Path(row[0]).name, row[5], row[14]) for row in rows] == (
        [(f"A{number}.OVK", None, "ok") for number in range(5) for _ in range(3)]
        + [("POISON.OVK", "worker_died", None)])
    assert summary.catalogued == 6


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # of tornado, under this distributed
def test_work_that_fails_on_the_cluster_ends_the_run_and_writes_nothing_for_it(
        archive_of_three: Path, tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    # As when the workers cannot import deovk: no row would be true of the archives.
    from deovk.catalog import ClusterChoice, RunError, run, walk
    from deovk.catalog import _run

    def fails(paths: list[str], limits: Limits) -> list[ArchiveRecord]:
        raise ImportError("no module named deovk")

    monkeypatch.setattr(_run, "catalog_batch", fails)
    sink = open_sink(str(tmp_path / "catalog.sqlite"), "sqlite")
    with pytest.raises(RunError, match="ImportError: no module named deovk"):
        run(walk([str(archive_of_three)]), sink, ClusterChoice(threads=1), Limits())
    assert sink.done() == set()
    sink.close()

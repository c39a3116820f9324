"""The zipfile-like calls of deovk.Archive: opening from every kind of
source, the listing, entries read as file objects, extraction, the whole
archive passes and the exceptions."""
from __future__ import annotations

import concurrent.futures
import errno
import io
import os
import pickle
import threading
from pathlib import Path

import pytest
from conftest import DEMO, header_offsets, pack, patch_header, write_files

import deovk

FILES = {
    "A.TXT": b"alpha\nbeta\ngamma\n" * 400,
    "dir/B.BIN": bytes(range(256)) * 300,
    "dir/C.TXT": b"last\n",
    "EMPTY": b"",
}


@pytest.fixture
def sample(tmp_path) -> Path:
    return pack(tmp_path / "S.OVK", tmp_path / "files" if write_files(tmp_path / "files", FILES) else None,
                list(FILES), method=1)


def names() -> list[str]:
    return [name.replace("/", "\\") for name in FILES]


def sources(path: Path):
    """The ways of handing deovk.open an archive, each as (label, opener)."""
    return [
        ("str", lambda: str(path)),
        ("bytes", lambda: os.fsencode(path)),
        ("Path", lambda: path),
        ("file", lambda: open(path, "rb")),
        ("unbuffered file", lambda: open(path, "rb", buffering=0)),
        ("file moved to its end", lambda: _at_end(open(path, "rb"))),
        ("BytesIO", lambda: io.BytesIO(path.read_bytes())),
        ("pipe", lambda: _pipe(path.read_bytes())),
    ]


def _pipe(data: bytes):
    """The read end of a pipe that a thread fills with data."""
    read_end, write_end = os.pipe()

    def feed():
        with open(write_end, "wb") as writer:
            writer.write(data)

    threading.Thread(target=feed, daemon=True).start()
    return open(read_end, "rb")


def _at_end(file):
    file.seek(0, io.SEEK_END)
    return file


def test_every_source_gives_the_same_archive(sample):
    for label, opener in sources(sample):
        source = opener()
        with deovk.open(source) as archive:
            if hasattr(source, "close"):
                source.close()  # the archive keeps its own descriptor or copy
            assert archive.namelist() == names(), label
            assert [archive.read(entry) for entry in archive] == list(FILES.values()), label


def test_listing_calls(sample):
    with deovk.open(sample) as archive:
        entries = archive.infolist()
        assert [entry.index for entry in entries] == [0, 1, 2, 3]
        assert len(archive) == 4 and "dir\\B.BIN" in archive and "B.BIN" not in archive
        b = archive.getinfo("dir\\B.BIN")
        assert (b.name, b.bare_name, b.stored_name) == ("dir\\B.BIN", "B.BIN", "dir\\B.BIN")
        assert (b.original_size, b.method, b.decodable, b.host_os) == (76800, 1, True, 0)
        assert b.date is not None and b.date.year >= 2020 and b.mtime == int(b.date.timestamp())
        assert b.created_name(paths=True) == "dir/B.BIN" and b.created_name(paths=False) == "B.BIN"
        with pytest.raises(KeyError):
            archive.getinfo("NOPE")
        assert archive.info.stored_name == "S.OVK" and archive.listing_error is None


def test_entry_file_object(sample):
    with deovk.open(sample) as archive:
        with archive.open("A.TXT") as stream:
            assert stream.readable() and not stream.seekable()
            assert stream.read(6) == b"alpha\n"
            assert next(iter(stream)) == b"beta\n"
            buffer = bytearray(10)
            assert stream.readinto(buffer) == 10 and bytes(buffer) == b"gamma\nalph"
            assert stream.tell() == 21
            rest = stream.read()
            assert b"alpha\nbeta\ngamma\n" * 400 == b"alpha\nbeta\ngamma\nalph" + rest
            assert stream.read() == b"" and stream.tell() == len(FILES["A.TXT"])
        assert list(archive.open("dir\\C.TXT")) == [b"last\n"]
        assert archive.open("EMPTY").read() == b""


def test_entries_read_in_any_order_and_interleaved(sample):
    with deovk.open(sample) as archive:
        entries = archive.infolist()
        for entry in reversed(entries + entries):
            assert archive.read(entry) == FILES[entry.name.replace("\\", "/")]
        first, second = archive.open(entries[1]), archive.open(entries[0])
        pieces = {0: b"", 1: b""}
        while True:
            a, b = first.read(1000), second.read(700)
            pieces[1] += a
            pieces[0] += b
            if not a and not b:
                break
        assert pieces == {0: FILES["A.TXT"], 1: FILES["dir/B.BIN"]}
    # An entry opened before the close stays readable after it.
    with deovk.open(sample) as archive:
        stream = archive.open("dir\\B.BIN")
    assert archive.closed and stream.read() == FILES["dir/B.BIN"]
    with pytest.raises(deovk.ClosedError):
        archive.read("A.TXT")


def test_threads_share_one_archive(sample):
    with deovk.open(sample) as archive, concurrent.futures.ThreadPoolExecutor(4) as pool:
        work = [entry for entry in archive.infolist() for _ in range(8)]
        got = list(pool.map(archive.read, work))
    assert got == [FILES[entry.name.replace("\\", "/")] for entry in work]


def test_threads_share_one_entry(sample):
    with deovk.open(sample) as archive, archive.open("dir\\B.BIN") as stream:
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            pieces = list(pool.map(lambda _: stream.read(1000), range(100)))
    # Each read took its bytes whole, in some order.
    assert sorted(pieces) == sorted(FILES["dir/B.BIN"][i:i + 1000] for i in range(0, 100000, 1000))


def test_crc_error_comes_after_the_data(sample):
    damaged = sample.with_name("CRC.OVK")
    damaged.write_bytes(patch_header(sample.read_bytes(), 2, 20, b"\x01\x02\x03\x04"))
    with deovk.open(damaged) as archive:
        stream = archive.open("dir\\B.BIN")
        got = b""
        with pytest.raises(deovk.CRCError) as raised:
            while True:
                got += stream.read(4096)
        assert got == FILES["dir/B.BIN"]
        assert raised.value.entry == "dir\\B.BIN" and raised.value.code == -12
        with pytest.raises(deovk.CRCError):
            stream.read()  # the error stays; decoding does not start over
        with pytest.raises(deovk.CRCError):
            archive.read("dir\\B.BIN")
        assert archive.read("dir\\C.TXT") == b"last\n"
        assert archive.testzip() == "dir\\B.BIN"


def test_extract(sample, tmp_path):
    out = tmp_path / "out"
    (out / "dir").mkdir(parents=True)
    with deovk.open(sample) as archive:
        assert archive.extract("dir\\C.TXT", out) == str(out / "dir/C.TXT")
        assert archive.extract("dir\\C.TXT", out, paths=False) == str(out / "C.TXT")
        assert (out / "dir/C.TXT").read_bytes() == (out / "C.TXT").read_bytes() == b"last\n"
        entry = archive.getinfo("dir\\C.TXT")
        assert int((out / "C.TXT").stat().st_mtime) == entry.mtime
        with pytest.raises(deovk.ExistsError) as raised:
            archive.extract(entry, out)
        assert isinstance(raised.value, OSError) and raised.value.entry == "dir\\C.TXT"
        # Directories are never made.
        with pytest.raises(deovk.CannotCreateError):
            archive.extract(entry, tmp_path)
        with pytest.raises(FileNotFoundError):
            archive.extract(entry, tmp_path / "missing")


def test_extractall_and_its_failures(sample, tmp_path):
    out = tmp_path / "out"
    (out / "dir").mkdir(parents=True)
    with deovk.open(sample) as archive:
        results = archive.extractall(out, threads=2)
        assert [(v.entry.name, v.ok) for v in results] == [(name, True) for name in names()]
        assert (out / "dir/B.BIN").read_bytes() == FILES["dir/B.BIN"]
        with pytest.raises(deovk.EntriesError) as raised:
            archive.extractall(out)
        assert [v.code for v in raised.value.results] == [deovk.ExistsError.code] * 4
        assert isinstance(raised.value.results[0].error, deovk.ExistsError)


def test_unsafe_name_is_refused(sample, tmp_path):
    data = sample.read_bytes()
    name_at = data.index(b"dir\\C.TXT", header_offsets(data)[3]) - header_offsets(data)[3] - 4
    unsafe = sample.with_name("UNSAFE.OVK")
    unsafe.write_bytes(patch_header(data, 3, name_at, b"..\\\\C.TXT"))
    with deovk.open(unsafe) as archive:
        with pytest.raises(deovk.UnsafeNameError):
            archive.extract("..\\\\C.TXT", tmp_path)
        assert not (tmp_path.parent / "C.TXT").exists()


def test_damaged_header_keeps_the_results_before_it(sample):
    data = sample.read_bytes()
    damaged = sample.with_name("HEADER.OVK")
    damaged.write_bytes(patch_header(data, 3, 0, b"\x09", fix_crc=False))
    with deovk.open(damaged) as archive:
        assert archive.namelist() == names()[:2]
        assert isinstance(archive.listing_error, deovk.HeaderCRCError)
        with pytest.raises(deovk.HeaderCRCError) as raised:
            archive.test()
        error = raised.value
        assert [v.entry.name for v in error.results] == names()[:2] and all(v.ok for v in error.results)
        assert error.offset == header_offsets(data)[3] and error.code == -9
        assert isinstance(error, deovk.HeaderError) and isinstance(error, deovk.DamagedError)
        with pytest.raises(deovk.HeaderCRCError):
            archive.testzip()


def test_progress(sample):
    told = []
    with deovk.open(sample) as archive:
        archive.test(threads=1, progress=told.append)
        assert told and all(isinstance(p, deovk.Progress) for p in told)
        assert {p.archive_expected for p in told} == {sample.stat().st_size}
        done = [p.archive_done for p in told]
        assert done == sorted(done) and done[-1] <= sample.stat().st_size

        class Stop(Exception):
            pass

        def stop(progress):
            raise Stop

        with pytest.raises(Stop):
            archive.test(progress=stop)
        assert all(v.ok for v in archive.test())  # the archive is still usable

        # The pass runs on a handle of its own: the callback may read.
        read_meanwhile = []
        archive.test(progress=lambda _: read_meanwhile.append(archive.read("dir\\C.TXT")))
        assert read_meanwhile and set(read_meanwhile) == {b"last\n"}


@pytest.mark.parametrize("codepage, expected", [("437", "\u00a2.TXT"), ("850", "\u00f8.TXT"),
                                               ("raw", "\udc9b.TXT"), (None, "\u00a2.TXT")])
def test_code_pages(tmp_path, codepage, expected, monkeypatch):
    monkeypatch.delenv("DEOVK_CODEPAGE", raising=False)
    name = b"\x9b.TXT"
    (tmp_path / os.fsdecode(name)).write_bytes(b"cents")
    archive_path = pack(tmp_path / "CP.OVK", tmp_path, [os.fsdecode(name)], method=0)
    with deovk.open(archive_path, codepage=codepage) as archive:
        assert archive.namelist() == [expected]
        assert archive.read(expected) == b"cents"


@pytest.mark.parametrize("path, error, number", [
    ("missing.ovk", deovk.CannotOpenError, errno.ENOENT),
    (".", deovk.CannotOpenError, errno.EISDIR),
    ("fifo", deovk.CannotOpenError, errno.ESPIPE),
    ("not-an-archive", deovk.NotAnArchiveError, 0),
])
def test_open_failures(tmp_path, path, error, number):
    (tmp_path / "not-an-archive").write_bytes(b"plain text, no archive here\n" * 10)
    os.mkfifo(tmp_path / "fifo")
    with pytest.raises(error) as raised:
        deovk.open(tmp_path / path)
    assert raised.value.errno == number and raised.value.code == error.code
    assert isinstance(raised.value, deovk.Error)
    # Whole when pickled, as a process pool or a cluster's worker sends it.
    copy = pickle.loads(pickle.dumps(raised.value))
    assert (type(copy), copy.errno, copy.code, str(copy)) == (error, number, error.code, str(raised.value))


def test_bad_arguments(sample):
    with open(sample) as text:
        for wrong in (text, 42):
            with pytest.raises(TypeError):
                deovk.open(wrong)
    with pytest.raises(deovk.CodePageError):
        deovk.open(sample, codepage="no-such-code-page")
    with deovk.open(sample) as archive:
        with pytest.raises(ValueError):
            archive.test(threads=-1)
        with pytest.raises(ValueError):
            archive.open("A.TXT", "w")


def test_demo_archive():
    with deovk.open(DEMO) as archive:
        assert archive.namelist() == ["STORED.TXT", "POEM.TXT", "TABLE.C", "PATTERN.BIN", "FIXED.TXT"]
        assert archive.read("POEM.TXT") == archive.read("FIXED.TXT")
        assert archive.testzip() is None

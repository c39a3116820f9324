"""The package agrees with the deovk program on the same archives: the
listing with `deovk l`, the verdicts with `deovk t`, the files with
`deovk x`; on sound archives of every method and on damaged ones."""
from __future__ import annotations

import os
import random
import re
from pathlib import Path
from typing import Optional

import pytest
from conftest import DEMO, data_offset, header_offsets, pack, patch_header, run_deovk, write_files

import deovk

# The program's fatal messages, as the library's codes.
FATAL_CODES = {
    "Bad header": deovk.HeaderError.code,
    "Header CRC error!": deovk.HeaderCRCError.code,
    "Can't read file or unexpected end of file": deovk.ReadError.code,
    "Bad Huffman code": deovk.BadHuffmanCodeError.code,
    "Invalid comment header": deovk.InvalidCommentHeaderError.code,
}
SKIPPED_CODES = {"File is password encrypted": deovk.EncryptedError.code}


def sample_files() -> dict[str, bytes]:
    chance = random.Random(29)
    verses = b"".join(b"line %d of the text, said again and again\n" % (i % 97) for i in range(3000))
    return {
        "README.TXT": verses[:5000],
        "src/MAIN.C": verses,
        "src/deep/NOISE.BIN": chance.randbytes(70000),
        "EMPTY": b"",
        "ONE": b"x",
        "RUNS.BIN": bytes(chance.choice(b"ab") for _ in range(20000)) * 8,
    }


@pytest.fixture(scope="module")
def archives(tmp_path_factory) -> dict[str, Path]:
    """Sound archives of the sample files in every method, and damaged
    copies of them, by name."""
    root = tmp_path_factory.mktemp("samples")
    names = write_files(root / "files", sample_files())
    made = {"demo": DEMO}
    for method in range(5):
        made[f"m{method}"] = pack(root / f"M{method}.OVK", root / "files", names, method)
    made["m1-text"] = pack(root / "TEXT.OVK", root / "files", names, 1, text=True)

    sound = made["m1"].read_bytes()
    headers = header_offsets(sound)
    flipped = {}
    for entry, method in ((2, "m1"), (3, "m1"), (6, "m4"), (3, "m0")):
        data = bytearray(made[method].read_bytes())
        data[data_offset(bytes(data), entry) + 40] ^= 0x5A
        flipped[f"{method}-flipped-{entry}"] = bytes(data)
    damaged = {
        **flipped,
        "crc-field": patch_header(sound, 1, 20, b"\x00\x00\x00\x00"),
        "method-9": patch_header(sound, 2, 5, b"\x09"),
        "encrypted": patch_header(sound, 3, 4, b"\x01"),
        "version-99": patch_header(sound, 4, 2, b"\x63"),
        "header-crc": patch_header(sound, 3, 0, b"\x07", fix_crc=False),
        "header-id": sound[:headers[4]] + b"\x00\x00" + sound[headers[4] + 2:],
        "cut-in-data": sound[:data_offset(sound, 3) + 1000],
        "cut-in-header": sound[:headers[5] + 10],
        "no-end-marker": sound[:headers[-1]],
        "leading-data": bytes(5000) + sound,
        "only-end-marker": sound[headers[-1]:],
    }
    for name, data in damaged.items():
        (root / f"{name}.ovk").write_bytes(data)
        made[name] = root / f"{name}.ovk"
    return made


ARCHIVE_NAMES = ["demo", "m0", "m1", "m2", "m3", "m4", "m1-text", "m1-flipped-2", "m1-flipped-3",
                 "m4-flipped-6", "m0-flipped-3", "crc-field", "method-9", "encrypted", "version-99",
                 "header-crc", "header-id", "cut-in-data", "cut-in-header", "no-end-marker",
                 "leading-data", "only-end-marker"]


def fatal_of(lines: list[str]) -> Optional[int]:
    """The code of the fatal message that ends the program's output, if any."""
    last = lines[-1] if lines else ""
    if last.endswith(" is not an OVK archive"):
        return deovk.NotAnArchiveError.code
    return FATAL_CODES.get(last)


def program_listing(output: str) -> tuple[list[tuple], Optional[int]]:
    lines = output.rstrip("\n").split("\n")
    rows = []
    if "Filename       Original Compressed" in output:
        start = lines.index(next(x for x in lines if x.startswith("Filename"))) + 2
        for line in lines[start:]:
            if not line or line.startswith("------------"):
                break
            name, original, compressed, _ratio, day, time, crc, _attributes, kind = line.split()[:9]
            rows.append((name, int(original), int(compressed), f"{day} {time}", int(crc, 16),
                         kind.startswith("T"), "+" in kind, "G" in kind))
    return rows, fatal_of(lines)


def python_listing(entry: deovk.EntryInfo) -> tuple:
    # The program shows two digits of the year, and the fields as stored.
    stored = ((entry.dos_time >> 25) + 80) % 100, (entry.dos_time >> 21) & 15, (entry.dos_time >> 16) & 31, \
        (entry.dos_time >> 11) & 31, (entry.dos_time >> 5) & 63, (entry.dos_time & 31) * 2
    return (entry.bare_name, entry.original_size, entry.compressed_size,
            "%02d-%02d-%02d %02d:%02d:%02d" % stored, entry.crc32,
            entry.file_type == 1, "\\" in entry.stored_name, bool(entry.flags & 1))


VERDICT = re.compile(r"^(?:Testing|Extracting) {1,4}(.*?) *(?:\(.\)\x08\x08\x08)*(CRC OK|CRC error!)?$")
SKIPPED = re.compile(r"^(Unsupported [a-z ]+: \d+|File is password encrypted), Skipped (.*)$")


def program_verdicts(output: str) -> tuple[list[tuple[str, int]], Optional[int]]:
    """The entries the program decoded or skipped, with their codes, and the
    code of its fatal message."""
    lines = output.rstrip("\n").split("\n")
    fatal = fatal_of(lines)
    verdicts = []
    for line in lines:
        skipped = SKIPPED.match(line)
        if skipped:
            why = skipped.group(1)
            verdicts.append((skipped.group(2), SKIPPED_CODES.get(why, deovk.UnsupportedError.code)))
            continue
        decoded = VERDICT.match(line)
        if decoded:
            verdict = decoded.group(2)
            # An entry without a verdict is the one the fatal error ended.
            code = 0 if verdict == "CRC OK" else deovk.CRCError.code if verdict else fatal
            verdicts.append((decoded.group(1), code))
    return verdicts, fatal


def python_verdicts(call) -> tuple[list[tuple[str, int]], Optional[int]]:
    try:
        results, fatal = call(), None
    except deovk.EntriesError as error:
        results, fatal = error.results, None
    except deovk.Error as error:
        assert error.results is not None
        results, fatal = error.results, error.code
    return [(v.entry.name, v.code) for v in results], fatal


def opened(path: Path) -> Optional[deovk.Archive]:
    try:
        return deovk.open(path)
    except deovk.Error:
        return None


@pytest.mark.parametrize("name", ARCHIVE_NAMES)
def test_listing_matches_deovk_l(archives, name):
    rows, fatal = program_listing(run_deovk("l", archives[name]))
    archive = opened(archives[name])
    if archive is None:
        with pytest.raises(deovk.Error) as raised:
            deovk.open(archives[name])
        assert raised.value.code == fatal
        return
    with archive:
        assert [python_listing(entry) for entry in archive] == rows
        assert (archive.listing_error.code if archive.listing_error else None) == fatal


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("name", ARCHIVE_NAMES)
def test_verdicts_match_deovk_t(archives, name, threads):
    expected = program_verdicts(run_deovk("t", archives[name]))
    archive = opened(archives[name])
    if archive is None:
        assert expected[0] == [] and expected[1] is not None
        return
    with archive:
        assert python_verdicts(lambda: archive.test(threads=threads)) == expected
        # testzip names the first failure, or raises what ended the pass.
        failed = [name for name, code in expected[0] if code not in (0, None)]
        if expected[1] is None:
            assert archive.testzip() == (failed[0] if failed else None)
        else:
            with pytest.raises(deovk.Error):
                archive.testzip()


def tree(root: Path) -> dict[str, tuple]:
    found = {}
    for directory, _dirs, files in os.walk(root):
        for file in files:
            path = Path(directory, file)
            status = path.stat()
            found[str(path.relative_to(root))] = (path.read_bytes(), status.st_mode, status.st_mtime)
    return found


@pytest.mark.parametrize("name", ARCHIVE_NAMES)
def test_files_match_deovk_x(archives, name, tmp_path):
    archive = opened(archives[name])
    if archive is None:
        return
    by_program, by_package = tmp_path / "program", tmp_path / "package"
    for root in (by_program, by_package):
        for directory in ("src/deep", "EXAMPLES"):
            (root / directory).mkdir(parents=True)
    expected = program_verdicts(run_deovk("x", archives[name], cwd=by_program))
    with archive:
        got = python_verdicts(lambda: archive.extractall(by_package, threads=2))
        # An entry read through the file object gives the bytes deovk x
        # wrote (which gives text entries CR LF line ends), or the error it
        # met.
        verdicts = dict(got[0])
        for entry in archive:
            if entry.file_type == 1:
                continue
            written = by_program / entry.created_name()
            if verdicts.get(entry.name) == 0:
                assert archive.read(entry) == written.read_bytes(), entry.name
            elif verdicts.get(entry.name) == deovk.CRCError.code:
                with archive.open(entry) as stream:
                    pieces = b""
                    with pytest.raises(deovk.CRCError):
                        while True:
                            pieces += stream.read(5000)
                assert pieces == written.read_bytes(), entry.name
    # The program names each entry by the file it creates; skipped ones by
    # the name; the verdicts agree entry for entry.
    assert [code for _, code in got[0]] == [code for _, code in expected[0]]
    assert got[1] == expected[1]
    assert tree(by_package) == tree(by_program)
    assert len(tree(by_program)) == sum(code in (0, deovk.CRCError.code) for _, code in expected[0])

"""What the Python tests share: the build tree under test, archives made by
the test-side writer (ovk_pack), and ways to damage them.

DEOVK_BUILD_DIR names the build tree (default: build/default at the top of
the source tree); the package loads its libdeovk.so unless DEOVK_LIBRARY
names another, and the tests compare with its deovk program (DEOVK_PROGRAM
names another) and make archives with its ovk_pack (OVK_PACK). The package
tested is this tree's (python/ goes first on sys.path).
"""
from __future__ import annotations

import os
import struct
import subprocess
import sys
import zlib
from pathlib import Path
from typing import Optional

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("DEOVK_BUILD_DIR", SOURCE_DIR / "build" / "default")).resolve()
os.environ.setdefault("DEOVK_LIBRARY", str(BUILD_DIR / "libdeovk.so"))
sys.path.insert(0, str(SOURCE_DIR / "python"))
DEOVK = Path(os.environ.get("DEOVK_PROGRAM", BUILD_DIR / "deovk"))
OVK_PACK = Path(os.environ.get("OVK_PACK", BUILD_DIR / "tests" / "support" / "ovk_pack"))
DEMO = SOURCE_DIR / "examples" / "demo.ovk"


def pack(archive: Path, root: Path, names: list[str], method: int = 1, text: bool = False) -> Path:
    """Packs the files root/NAME into archive with ovk_pack, each entry
    named NAME (with '\\' between directories)."""
    command = [str(OVK_PACK), "-m", str(method)] + (["-t"] if text else []) + [str(archive.resolve())] + names
    subprocess.run(command, cwd=root, check=True)
    return archive


def write_files(root: Path, files: dict[str, bytes]) -> list[str]:
    for name, data in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)
    return list(files)


def header_offsets(data: bytes) -> list[int]:
    """Where each header of an undamaged archive starts: the main header's,
    each entry's, and the end marker's."""
    offsets = []
    at = 0
    while True:
        offsets.append(at)
        size = struct.unpack_from("<H", data, at + 2)[0]
        if size == 0:
            return offsets
        basic = at + 4
        compressed = struct.unpack_from("<I", data, basic + 12)[0] if len(offsets) > 1 else 0
        at = basic + size + 4
        while True:  # extended headers, closed by a size of 0
            extended = struct.unpack_from("<H", data, at)[0]
            at += 2
            if extended == 0:
                break
            at += extended + 4
        at += compressed


def patch_header(data: bytes, header: int, offset: int, value: bytes, fix_crc: bool = True) -> bytes:
    """data with bytes of the basic header of header number `header` (0:
    the main header) replaced at `offset`, its header CRC set to match
    unless fix_crc is False."""
    at = header_offsets(data)[header]
    size = struct.unpack_from("<H", data, at + 2)[0]
    patched = bytearray(data)
    patched[at + 4 + offset:at + 4 + offset + len(value)] = value
    if fix_crc:
        patched[at + 4 + size:at + 8 + size] = struct.pack("<I", zlib.crc32(patched[at + 4:at + 4 + size]))
    return bytes(patched)


def data_offset(data: bytes, header: int) -> int:
    """Where the data of entry header number `header` starts."""
    at = header_offsets(data)[header]
    at += 4 + struct.unpack_from("<H", data, at + 2)[0] + 4
    while struct.unpack_from("<H", data, at)[0] != 0:
        at += 2 + struct.unpack_from("<H", data, at)[0] + 4
    return at + 2


def run_deovk(command: str, archive: Path, cwd: Optional[Path] = None, threads: int = 1) -> str:
    environment = dict(os.environ, DEOVK_THREADS=str(threads))
    done = subprocess.run([str(DEOVK), command, str(archive)], cwd=cwd, env=environment,
                          stdout=subprocess.PIPE, check=False)
    return done.stdout.decode("utf-8", "surrogateescape")


@pytest.fixture(scope="session", autouse=True)
def _built() -> None:
    for needed in (DEOVK, OVK_PACK, Path(os.environ["DEOVK_LIBRARY"])):
        if not needed.exists():
            pytest.exit(f"{needed} is missing: build the default preset, or set DEOVK_BUILD_DIR", 2)

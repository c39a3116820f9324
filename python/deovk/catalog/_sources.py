"""The archives a run catalogues: the files under directory trees, or a list."""
from __future__ import annotations

import fnmatch
import os
from dataclasses import dataclass
from typing import Iterable, Iterator, Optional, TextIO


@dataclass(frozen=True)
class Source:
    """A file to catalogue: its path (absolute) and its size as found, for progress.

    error is set for a directory of the tree that could not be listed; the
    catalog then gets a row for it saying why.
    """

    path: str
    size: int = 0
    error: Optional[str] = None


def walk(roots: Iterable[str], pattern: Optional[str] = None) -> Iterator[Source]:
    """Every file under each root (a directory, or a file taken as it is), in
    sorted order, without following symbolic links to directories. pattern
    (a shell pattern, matched without regard to case) keeps only the files
    whose names match it."""
    for root in roots:
        root = os.path.abspath(root)
        if os.path.isdir(root):
            yield from _walk_directory(root, pattern)
        else:
            yield _source(root)


def _walk_directory(directory: str, pattern: Optional[str]) -> Iterator[Source]:
    try:
        with os.scandir(directory) as listing:
            found = sorted(listing, key=lambda entry: entry.name)
    except OSError as failure:
        yield Source(directory, error=f"cannot list the directory: {failure.strerror}")
        return
    for entry in found:
        try:
            is_directory = entry.is_dir(follow_symlinks=False)
        except OSError:
            is_directory = False
        if is_directory:
            yield from _walk_directory(entry.path, pattern)
        elif pattern is None or fnmatch.fnmatch(entry.name.lower(), pattern.lower()):
            yield _source(entry.path)


def _source(path: str) -> Source:
    try:
        return Source(path, os.stat(path).st_size)
    except OSError:
        return Source(path)


def read_list(stream: TextIO) -> Iterator[Source]:
    """The paths of a list, one a line (blank lines skipped), taken as they are:
    a directory named there is not walked, it gets a row saying what it is."""
    for line in stream:
        path = line.rstrip("\n")
        if path.strip():
            yield _source(os.path.abspath(path))

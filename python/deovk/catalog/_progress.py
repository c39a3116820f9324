"""A one-line progress bar of archives and bytes done, on a terminal only."""
from __future__ import annotations

import time
from typing import TextIO

# The least time between two drawings of the line, in seconds.
_REDRAW_INTERVAL = 0.2


def _bytes_text(count: float) -> str:
    for unit in ("B", "KiB", "MiB", "GiB", "TiB"):
        if count < 1024 or unit == "TiB":
            return f"{count:.0f} {unit}" if unit == "B" else f"{count:.1f} {unit}"
        count /= 1024
    return ""


class ProgressBar:
    """Draws `[#####     ] 120/2000 archives, 1.2/20.0 MiB, 45 archives/s` on
    stream, redrawn in place."""

    def __init__(self, stream: TextIO, archives: int, total_bytes: int) -> None:
        self._stream = stream
        self._archives = archives
        self._total_bytes = total_bytes
        self._done = 0
        self._bytes = 0
        self._start = time.monotonic()
        self._drawn = 0.0

    def advance(self, archives: int, size: int) -> None:
        self._done += archives
        self._bytes += size
        now = time.monotonic()
        if now - self._drawn >= _REDRAW_INTERVAL or self._done == self._archives:
            self._drawn = now
            self._draw(now)

    def _draw(self, now: float) -> None:
        share = self._bytes / self._total_bytes if self._total_bytes else (
            self._done / self._archives if self._archives else 1.0)
        filled = int(min(share, 1.0) * 20)
        rate = self._done / max(now - self._start, 1e-9)
        self._stream.write(
            f"\r[{'#' * filled}{' ' * (20 - filled)}] {self._done}/{self._archives} archives, "
            f"{_bytes_text(self._bytes)}/{_bytes_text(self._total_bytes)}, {rate:.0f} archives/s\x1b[K")
        self._stream.flush()

    def close(self) -> None:
        if self._done != self._archives or not self._drawn:
            self._draw(time.monotonic())
        self._stream.write("\n")
        self._stream.flush()

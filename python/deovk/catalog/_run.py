"""A run: the archives not yet in the catalog, handed to Dask in batches, and
their records written as they come back.

The same code serves the three ways to run: a cluster of threads in this
process (the default), a cluster of worker processes started here, and an
existing cluster reached through its scheduler. Only this process writes
to the catalog, each batch in one go, so an archive is in the catalog whole
or not at all; a batch lost with a worker is run again by Dask, and its
rows are written once, when it comes back.
"""
from __future__ import annotations

import contextlib
import os
import time
from collections import deque
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, Optional, TextIO

from ._progress import ProgressBar
from ._record import ArchiveRecord, path_text
from ._sinks import Sink
from ._sources import Source
from ._work import Limits, catalog_batch


class RunError(Exception):
    """The run could not go on (the cluster failed, or the work failed on it);
    what was written so far stays, and a new run takes up from there."""


@dataclass(frozen=True)
class ClusterChoice:
    """Where the work runs: scheduler (an address such as tcp://host:8786), else
    local_workers worker processes started here, else `threads` threads of
    this process (None: one per processor)."""

    scheduler: Optional[str] = None
    local_workers: Optional[int] = None
    threads: Optional[int] = None


@dataclass(frozen=True)
class Batching:
    """How many archives one task takes: up to `archives`, and no more once
    their sizes reach `size` bytes. Tasks in flight: `per_thread` for each
    thread of the cluster."""

    archives: int = 16
    size: int = 16 << 20
    per_thread: int = 3


@dataclass
class Summary:
    catalogued: int = 0      # archives written by this run
    already: int = 0         # archives found in the catalog before the run
    with_errors: int = 0     # of those written, archives not read to their end
    entries: int = 0         # rows of entries written
    failed_entries: int = 0  # of those, entries whose verdict is not "ok"


# The scheduler of a cluster started here serves its web pages on a free
# port of this host only (the usual port may be taken by another cluster).
_DASHBOARD_ADDRESS = "127.0.0.1:0"


@contextlib.contextmanager
def connect(choice: ClusterChoice) -> Iterator[Any]:
    """A distributed.Client for the choice, closed (with any cluster started) on exit."""
    from distributed import Client, LocalCluster

    if choice.scheduler:
        with Client(choice.scheduler, timeout="30s") as client:
            yield client
        return
    if choice.local_workers:
        cluster = LocalCluster(n_workers=choice.local_workers, threads_per_worker=1, processes=True,
                               dashboard_address=_DASHBOARD_ADDRESS)
    else:
        cluster = LocalCluster(n_workers=1, threads_per_worker=choice.threads or os.cpu_count() or 1,
                               processes=False, dashboard_address=_DASHBOARD_ADDRESS)
    with cluster, Client(cluster) as client:
        yield client


def _batches(sources: list[Source], batching: Batching) -> Iterator[list[Source]]:
    batch: list[Source] = []
    size = 0
    for source in sources:
        batch.append(source)
        size += source.size
        if len(batch) == batching.archives or size >= batching.size:
            yield batch
            batch, size = [], 0
    if batch:
        yield batch


def run(sources: Iterable[Source], sink: Sink, choice: ClusterChoice, limits: Limits,
        batching: Batching = Batching(), progress: Optional[TextIO] = None) -> Summary:
    """Catalogues into sink every source not in it yet; progress, when given,
    is the stream the progress bar is drawn on."""
    summary = Summary()
    done = sink.done()
    todo: list[Source] = []
    for source in sources:
        key = path_text(source.path)
        if key in done:
            summary.already += source.error is None
            continue
        done.add(key)
        if source.error is not None:
            _write(sink, [ArchiveRecord(key, error="cannot_list", detail=source.error)], summary)
        else:
            todo.append(source)
    bar = None if progress is None else ProgressBar(progress, len(todo), sum(source.size for source in todo))
    if todo:
        with connect(choice) as client:
            _run_on(client, todo, sink, limits, batching, bar, summary)
    if bar is not None:
        bar.close()
    return summary


def _run_on(client: Any, todo: list[Source], sink: Sink, limits: Limits, batching: Batching,
            bar: Optional[ProgressBar], summary: Summary) -> None:
    from distributed import as_completed
    from distributed.scheduler import KilledWorker

    waiting: deque[list[Source]] = deque(_batches(todo, batching))
    in_flight: dict[str, list[Source]] = {}
    finished = as_completed()

    # The cluster's threads, asked of the scheduler at most once a second:
    # workers may come and go while the run goes on.
    threads = {"count": 1, "asked": -1.0}

    def fill() -> None:
        now = time.monotonic()
        if now - threads["asked"] >= 1.0:
            threads["count"], threads["asked"] = sum(client.nthreads().values()) or 1, now
        while waiting and len(in_flight) < max(2, threads["count"] * batching.per_thread):
            batch = waiting.popleft()
            future = client.submit(catalog_batch, [source.path for source in batch], limits, pure=False)
            in_flight[future.key] = batch
            finished.add(future)

    fill()
    for future in finished:
        batch = in_flight.pop(future.key)
        try:
            records = future.result()
        except KilledWorker:
            # Workers died on this batch time after time: one of its archives
            # may be what kills them. Alone, an archive that still does so
            # gets a row saying so, and the others are catalogued.
            if len(batch) > 1:
                waiting.extendleft([source] for source in reversed(batch))
                records = []
            else:
                records = [ArchiveRecord(path_text(batch[0].path), error="worker_died",
                                         detail="the workers reading this archive died each time")]
        except Exception as failure:
            raise RunError(f"the work failed on the cluster: {type(failure).__name__}: {failure}") from failure
        finally:
            future.release()
        if records:
            _write(sink, records, summary)
            if bar is not None:
                bar.advance(len(batch), sum(source.size for source in batch))
        fill()


def _write(sink: Sink, records: list[ArchiveRecord], summary: Summary) -> None:
    sink.write(records)
    for record in records:
        summary.catalogued += 1
        summary.with_errors += record.error is not None
        summary.entries += len(record.entries)
        summary.failed_entries += sum(entry[7] != "ok" for entry in record.entries)

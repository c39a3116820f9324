"""Catalogues of whole collections of archives, on this machine or a Dask cluster.

    python3 -m deovk.catalog /srv/collection -o catalog.sqlite
    python3 -m deovk.catalog --scheduler tcp://head:8786 /srv/collection
    python3 -m deovk.catalog --local-cluster 8 --list paths.txt -o catalog.csv

Each archive is listed and every entry tested; the catalog gets one row per
entry, and one per archive that cannot be read to its end, saying why
(columns: COLUMNS). SQLite catalogs hold the tables `archives` and
`entries` and the view `catalog` of those rows; CSV and JSON Lines
catalogs hold the rows. A run that stops may be run again: it reads only
the archives missing from the catalog.

From Python: run() with the sources of walk() or read_list(), a sink of
open_sink(), a ClusterChoice and Limits; catalog_archive() gives one
archive's record.
"""
from __future__ import annotations

from ._record import COLUMNS, ArchiveRecord
from ._run import Batching, ClusterChoice, RunError, Summary, run
from ._sinks import open_sink
from ._sources import Source, read_list, walk
from ._work import Limits, catalog_archive

__all__ = [
    "COLUMNS", "ArchiveRecord", "Batching", "ClusterChoice", "Limits", "RunError", "Source", "Summary",
    "catalog_archive", "open_sink", "read_list", "run", "walk",
]

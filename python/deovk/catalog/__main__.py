"""python3 -m deovk.catalog: catalogue a collection of archives."""
from __future__ import annotations

import argparse
import os
import sys
from typing import Iterable, Optional

# Dask's own log lines would mix with the progress bar; only its errors are
# shown, in this process and in the worker processes it starts.
os.environ.setdefault("DASK_DISTRIBUTED__LOGGING__DISTRIBUTED", "error")

from ._run import Batching, ClusterChoice, RunError, run  # noqa: E402
from ._sinks import FORMATS, format_of, open_sink  # noqa: E402
from ._sources import Source, read_list, walk  # noqa: E402
from ._work import Limits  # noqa: E402

_DESCRIPTION = """\
List and test every entry of every archive under the directories given (or
of the files named by --list), and write one row per entry to a catalog:
the archive's path, size, date and SHA-256, the entry's name, sizes, method,
date, CRC-32 and verdict; and a row for each archive that cannot be read to
its end, saying why. A catalog that exists already is completed: archives in
it are not read again."""


def _size(text: str) -> int:
    units = {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30, "t": 1 << 40}
    text = text.strip().lower().removesuffix("ib").removesuffix("b")
    scale = units.get(text[-1:], 1)
    number = text[:-1] if text[-1:] in units else text
    try:
        value = int(float(number) * scale)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a size: {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError("a size is 0 or more")
    return value


def _positive(kind: type) -> object:
    def parse(text: str) -> object:
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
        if value <= 0:
            raise argparse.ArgumentTypeError("must be above 0")
        return value
    return parse


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="python3 -m deovk.catalog", description=_DESCRIPTION,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("roots", nargs="*", metavar="DIRECTORY",
                   help="directory trees to walk (a file given here is taken as it is)")
    p.add_argument("--list", metavar="FILE",
                   help="read the paths to catalogue from FILE, one a line ('-': standard input)")
    p.add_argument("--pattern", metavar="GLOB",
                   help="in directory trees, only files whose names match GLOB, e.g. '*.ovk' (any case)")
    p.add_argument("-o", "--output", default="catalog.sqlite", metavar="FILE",
                   help="the catalog (default: catalog.sqlite)")
    p.add_argument("--format", choices=FORMATS,
                   help="sqlite, csv or jsonl (default: from the output's extension, else sqlite)")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="tcp://HOST:PORT", help="run on the Dask cluster of that scheduler")
    where.add_argument("--local-cluster", type=_positive(int), metavar="N",
                       help="start a Dask cluster of N worker processes here and run on it")
    where.add_argument("-j", "--threads", type=_positive(int), metavar="N",
                       help="without a cluster: threads of this process (default: one per processor)")
    p.add_argument("--time-limit", type=_positive(float), default=Limits.time, metavar="SECONDS",
                   help="time for one archive; entries not tested by then are marked so (default: %(default)g)")
    p.add_argument("--max-bytes", type=_size, metavar="SIZE",
                   help="decoded bytes for one archive in all, e.g. 8G; entries beyond are not tested "
                        "(default: no limit)")
    p.add_argument("--max-entries", type=_positive(int), default=Limits.entries, metavar="N",
                   help="entries listed for one archive at most (default: %(default)d)")
    p.add_argument("--codepage", metavar="NAME", help="DOS code page of entry names (default: 437)")
    p.add_argument("--batch", type=_positive(int), default=Batching.archives, metavar="N",
                   help="archives per task sent to a worker (default: %(default)d)")
    shown = p.add_mutually_exclusive_group()
    shown.add_argument("--progress", action="store_true", default=None,
                       help="draw the progress bar even when standard error is not a terminal")
    shown.add_argument("--no-progress", dest="progress", action="store_false", help="no progress bar")
    return p


def main(argv: Optional[list[str]] = None) -> int:
    args = parser().parse_args(argv)
    if not args.roots and args.list is None:
        parser().error("give directories to walk, or --list FILE")
    sources: list[Iterable[Source]] = []
    if args.list is not None:
        try:
            stream = sys.stdin if args.list == "-" else open(args.list, encoding="utf-8", errors="surrogateescape")
        except OSError as failure:
            parser().error(f"cannot read the list {args.list}: {failure.strerror}")
        with stream:
            sources.append(list(read_list(stream)))
    if args.roots:
        sources.append(walk(args.roots, args.pattern))
    format = format_of(args.output, args.format)
    try:
        sink = open_sink(args.output, format)
    except Exception as failure:
        print(f"deovk.catalog: cannot use {args.output} as a {format} catalog: {failure}", file=sys.stderr)
        return 2
    show = sys.stderr.isatty() if args.progress is None else args.progress
    limits = Limits(time=args.time_limit, entries=args.max_entries, decoded_bytes=args.max_bytes,
                    codepage=args.codepage)
    choice = ClusterChoice(scheduler=args.scheduler, local_workers=args.local_cluster, threads=args.threads)
    try:
        summary = run((source for group in sources for source in group), sink, choice, limits,
                      Batching(archives=args.batch), sys.stderr if show else None)
    except (RunError, OSError) as failure:
        print(f"deovk.catalog: {failure}; run again to go on", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("deovk.catalog: interrupted; run again to go on", file=sys.stderr)
        return 130
    finally:
        sink.close()
    if show:
        print(f"{summary.catalogued} archives catalogued ({summary.with_errors} not read to their end), "
              f"{summary.entries} entries ({summary.failed_entries} not ok); "
              f"{summary.already} already in {args.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())

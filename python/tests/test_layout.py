"""The package's declarations of libdeovk's structures have the header's
layout: every field at the offset and of the size the C compiler gives."""
import shutil
import subprocess

import pytest
from conftest import BUILD_DIR, SOURCE_DIR

from deovk._binding import ffi

STRUCTS = ["deovk_archive_info", "deovk_date_time", "deovk_entry_info", "deovk_progress",
           "deovk_options", "deovk_error", "deovk_entry_result"]


def test_structures_match_the_header(tmp_path):
    compiler = shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler")
    expected, lines = [], []
    for struct in STRUCTS:
        expected.append(f"{struct} {ffi.sizeof(struct)}")
        lines.append(f'printf("{struct} %zu\\n", sizeof({struct}));')
        for name, field in ffi.typeof(struct).fields:
            expected.append(f"{struct}.{name} {field.offset} {ffi.sizeof(field.type)}")
            lines.append(f'printf("{struct}.{name} %zu %zu\\n", offsetof({struct}, {name}), '
                         f"sizeof((({struct}*)0)->{name}));")
    program = tmp_path / "layout.c"
    program.write_text("#include <stddef.h>\n#include <stdio.h>\n#include <deovk.h>\nint main(void) {\n"
                       + "\n".join(lines) + "\nreturn 0;\n}\n")
    subprocess.run([compiler, "-I", str(SOURCE_DIR / "include"), "-I", str(BUILD_DIR / "include"),
                    "-o", str(tmp_path / "layout"), str(program)], check=True)
    printed = subprocess.run([str(tmp_path / "layout")], stdout=subprocess.PIPE, check=True).stdout.decode()
    assert printed.split("\n")[:-1] == expected

// What a run does with the archive: the command letter, upper case.
#pragma once

enum class Command : char {
    extract = 'E',             // into the current directory, bare names
    list = 'L',
    test = 'T',
    extract_with_paths = 'X',  // with the stored directory paths
};

// The names of a directory, matched without regard to ASCII case the way DOS
// matches them, on a file system that keeps case: the one compare, the hash
// names are listed under, and the one reading of a directory. Only the POSIX
// host files use this.
#pragma once

#include <cstdint>
#include <string>

#include "host/folded_name_set.h"

// True when a and b are the same name with the letters A to Z taken without
// regard to case: of equal length, and byte for byte equal once folded.
bool same_without_case(const char* a, const char* b);

// The hash under which a name is listed: its bytes with the letters A to Z
// folded to lower case, so that names differing only in case share it.
uint64_t folded_name_hash(const char* name);

// The hashes of every name of the directory dirfd (or AT_FDCWD), added to
// names. False when the directory cannot be read to its end (names may then
// hold some of them).
bool list_folded_names(int dirfd, FoldedNameSet& names);

// The first in byte order of the names of dirfd that are the same as name
// without regard to case, so that the choice never depends on the order of
// the entries on disk: 1 and found, 0 when there is none, -1 when the
// directory cannot be read to its end.
int find_name_without_case(int dirfd, const char* name, std::string& found);

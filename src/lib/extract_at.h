// Extracting the current entry into a new file under a directory
// descriptor, with the command line's rules for names, existing files,
// text entries, dates and attributes.
#pragma once

#include "lib/archive_handle.h"

// Decodes the current entry into a new file below dirfd (an open directory
// or AT_FDCWD), named by its stored path (with_paths) or its bare name.
// Returns a deovk.h code.
int extract_entry_at(deovk_archive& archive, int dirfd, bool with_paths);

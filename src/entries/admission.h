// Whether an entry can be decoded, and moving past an entry's data.
#pragma once

#include "archive/archive_reader.h"

// True when this tool can decode the entry: a version, method and file type
// it knows, and no encryption.
bool can_decode(const HeaderInfo& header);

// True when the reader's current entry can be tested or extracted; false
// when it cannot: the reason and "Skipped" with its name are printed and its
// data skipped.
bool admit_entry(ArchiveReader& reader);

// Moves the archive forward past the current entry's compressed_size bytes,
// taken as an unsigned count; never backwards.
void skip_entry_data(ArchiveReader& reader);

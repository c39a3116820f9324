// Whether an entry can be decoded, and moving past an entry's data.
#pragma once

// 0 when the current entry can be tested or extracted; -1 when it cannot:
// the reason and "Skipped" with its name are printed and its data skipped.
int admit_entry();

// Moves the archive forward past the current entry's compressed_size bytes,
// taken as an unsigned count; never backwards.
void skip_entry_data();

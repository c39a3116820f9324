// Testing and extracting the current entry.
#pragma once

#include "archive/status.h"
#include "entries/entry_decoder.h"
#include "entries/pass_state.h"

// Decodes the current entry, through decoder, into a new file (commands E
// and X). decoded is true when it was decoded, whatever the CRC verdict;
// false when it was refused, its file exists or cannot be created (each
// counted as an error). A failure that must end the run is returned, with
// nothing more printed.
Status extract_entry(PassState& pass, EntryDecoder& decoder, bool& decoded);

// Decodes the current entry through decoder and checks its CRC without
// writing. decoded is true when it was decoded; false when it was refused
// (not counted as an error). A failure that must end the run is returned.
Status test_entry(PassState& pass, EntryDecoder& decoder, bool& decoded);

// The one of the two that pass.command asks for (T, or E and X).
Status test_or_extract_entry(PassState& pass, EntryDecoder& decoder, bool& decoded);

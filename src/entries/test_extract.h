// Testing and extracting the current entry.
#pragma once

// Decodes the current entry into a new file (commands E and X). Returns 1
// when it was decoded, whatever the CRC verdict; 0 when it was refused, its
// file exists or cannot be created (each counted as an error).
int extract_entry();

// Decodes the current entry and checks its CRC without writing. Returns 1
// when it was decoded; 0 when it was refused (not counted as an error).
int test_entry();

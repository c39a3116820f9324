// One run of the tool, from the banner to the exit status.
#pragma once

// Prints the banner, reads the command line and makes the archive pass.
// Returns the exit status; fatal conditions end the process from within.
int run_deovk(int argument_count, const char* const arguments[]);

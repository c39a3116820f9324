// One run of the tool, from the banner to the exit status.
#pragma once

// Prints the banner, reads the command line and makes the archive pass.
// Returns the exit status; a fatal condition has printed its message. Only
// a heap that runs out ends the process from within (end_run_out_of_memory).
int run_deovk(int argument_count, const char* const arguments[]);

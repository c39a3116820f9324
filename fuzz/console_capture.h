// What the tool prints, kept for the archive targets to check. Standard
// output is pointed at a file in memory once, before the tool first looks
// at it; each run writes from the file's start, and its text is read back
// after the console stream has been written out. Standard error, where
// libFuzzer and the sanitizers report, is left as it is.
#pragma once

#include <string_view>

// Points standard output at the file in memory. Must come before the first
// print of the tool (which decides then that the console is no terminal).
void capture_standard_output();

// Starts a run's text at the file's start.
void begin_captured_run();

// Writes out what the console stream still holds and returns everything the
// run printed; valid until the next begin_captured_run.
std::string_view end_captured_run();

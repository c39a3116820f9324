// The directory tree the whole-archive fuzz targets run in, made once per
// process in a private directory:
//
//   base/             private to the process
//     IN.OVK          the input, read as the archive
//     OUTSIDE.TXT     a file outside the current directory
//     work/           the current directory of every run
//       KEEP.TXT      an existing file
//       low.txt       an existing file with a lower-case name
//       D/            an existing directory, holding OLD.TXT
//       LINK          a dangling symbolic link to ../GONE.TXT, outside
//
// After each run, check_scratch_tree verifies that everything made here is as
// it was (kind, size, permissions, modification time, link target), that no
// entry appeared in base/ and no directory anywhere, and then removes the
// files the run created in work/ and work/D, so that every input starts
// alike. Any breach aborts the process, which the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A new directory private to the process: in memory-backed /dev/shm when the
// host has it, so that the many small writes of a campaign never wait for a
// disk, else in /tmp.
std::string make_private_directory();

// Makes the file at path hold exactly the bytes. It is not emptied first:
// on some file systems a file emptied and written again is forced to disk.
void overwrite_file(const std::string& path, const std::uint8_t* data, std::size_t size);

// Makes the tree, enters work/ and returns the archive's name as the tool is
// given it (relative to work/).
const char* make_scratch_tree();

// Writes the input as the archive.
void write_archive(const std::uint8_t* data, std::size_t size);

// The files the run made in work/ and work/D, each with its mode, size,
// modification time and content: what two runs that must agree compare.
std::string describe_files_made();

void check_scratch_tree();

// A directory work/NAME, for one run of the library to extract into, made
// like work/: KEEP.TXT, low.txt, D/ holding OLD.TXT, a dangling symbolic
// link LINK and a link TO to the directory outside. Its links name their
// targets by absolute path, so that anything written through them lands
// where check_scratch_tree looks. Returns a descriptor of it for the caller
// to close.
int make_extraction_directory(const char* name);

// The files the run made in work/NAME and its D/, as describe_files_made
// tells them but named from work/NAME, so that two such directories compare;
// a changed entry or a new directory is a breach. Removes work/NAME.
std::string take_extraction_directory(const char* name);

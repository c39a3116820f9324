// Matching names without regard to ASCII case, the way DOS matches them, on a
// file system that keeps case. Only the POSIX host files use this.
//
// A directory in which the tool tests for names and creates files is listed
// once and its listing kept: a 64-bit hash of each name folded to lower case,
// about 9 bytes a name, so that a name that has no case variant there is told
// apart in memory, without a directory scan per file. Only when a hash
// matches is the directory read again, to find the names themselves. A name
// looked up once (the archive's) is found by one scan that keeps nothing.
#pragma once

#include <cstdint>
#include <string>

struct DirectoryListing;

// The hash under which a name is listed: its bytes with the letters A to Z
// folded to lower case, so that names differing only in case share it.
uint64_t folded_name_hash(const char* name);

// The kept listing of the directory at the host path `directory` ("" is the
// current directory), made from the directory's entries the first time it is
// asked for. Paths that reach the same directory (through "." or a symbolic
// link) share one listing. nullptr when the directory cannot be listed: it
// does not exist, is no directory, or may be searched but not read.
DirectoryListing* directory_listing(const std::string& directory);

// The name in `directory` that equals `name` when ASCII letters are compared
// without regard to case: of several, the first in byte order, so the choice
// never depends on the order of the entries on disk. The listing of that
// directory answers a name it has no hash for; any other is looked for by
// reading the directory. False when no name matches.
bool find_listed_name(DirectoryListing& listing, const std::string& directory, const std::string& name,
                      std::string& found);

// The same answer by one reading of the directory, for a name looked up once:
// nothing is kept. False also when the directory cannot be read.
bool find_name_by_scan(const std::string& directory, const std::string& name, std::string& found);

// Makes room in the listing for the name of that hash, so that the
// add_listed_name that follows (after the file is created) cannot fail.
void reserve_listed_name(DirectoryListing& listing, uint64_t name_hash);

// Adds a name that now exists in the listed directory, by its hash: a file the
// tool has created, or one that turned out to exist when the tool tried to
// create it. Allocates nothing after reserve_listed_name.
void add_listed_name(DirectoryListing& listing, uint64_t name_hash);

// Forgets every listing, as at the start of a run; for a process that runs
// the tool more than once (the fuzz targets), after it has changed the
// directories behind the tool's back.
void forget_directory_listings();

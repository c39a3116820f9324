// Listings of directories, each made once and kept for the rest of the run,
// so that matching a name without regard to case costs no directory scan per
// file. Only the POSIX host files use them.
#pragma once

#include <string>

struct DirectoryListing;

// The listing of the directory at the host path `directory` ("" is the
// current directory), made from the directory's entries the first time it is
// asked for. Paths that reach the same directory (through "." or a symbolic
// link) share one listing. nullptr when the directory cannot be listed: it
// does not exist, is no directory, or may be searched but not read.
DirectoryListing* directory_listing(const std::string& directory);

// The name under which `name` is listed: `name` itself when the directory
// holds exactly that name; otherwise, of the names that equal it when ASCII
// letters are compared without regard to case, the one that comes first in
// byte order, so the choice never depends on the order of the entries on
// disk. False when no name matches.
bool find_listed_name(const DirectoryListing& listing, const std::string& name, std::string& found);

// Adds a name that now exists in the listed directory: a file the tool has
// created, or one that turned out to exist when the tool tried to create it.
void add_listed_name(DirectoryListing& listing, const std::string& name);

// What the POSIX host files share among themselves; not for the rest of the
// tool.
#pragma once

#include <cstdint>
#include <string>

struct DirectoryListing;

// How a path component that does not exist as spelled is looked for among
// its directory's names, without regard to ASCII case.
enum class CaseLookup {
    // One reading of the directory that keeps nothing: for a file opened for
    // reading, which a run does once.
    scan_once,
    // The directory's kept listing (host_directory_cache.h): for the names a
    // run tests for and creates one after another.
    kept_listing,
};

// True when a directory entry of that host name exists, of any kind; a
// symbolic link is not followed.
bool entry_exists(const std::string& host_path);

// The host path of name in directory ("" is the current directory).
std::string join_path(const std::string& directory, const std::string& name);

// Turns a DOS-style path into the name of an existing directory entry:
// '\' becomes '/', a component that exists as spelled is taken as it is, and
// any other is matched against its directory's entries without regard to
// ASCII case, as `lookup` says. Returns false when some component has no
// match.
bool resolve_existing_path(const char* dos_path, CaseLookup lookup, std::string& host_path);

// What a create needs to add its name to the directory's listing, made ready
// before the file is created, so that nothing can fail once it exists.
struct PendingName {
    DirectoryListing* listing = nullptr;  // nullptr: the directory has no listing
    uint64_t hash = 0;
};

// The host name under which a new file of that DOS-style path is created: the
// directory part resolved as by resolve_existing_path with the kept listings,
// the last component as given. Returns false when the directory part does not
// exist, the last component is empty, or the directory holds that name
// (letters matched without regard to case). A name as spelled that appeared
// after the listing is left to the exclusive create, which refuses it.
// pending receives what remember_new_entry needs, with room already made.
bool resolve_path_for_create(const char* dos_path, std::string& host_path, PendingName& pending);

// Adds the name of a directory entry the tool created (or found to exist when
// it tried to create it) to its directory's listing. Allocates nothing.
void remember_new_entry(const PendingName& pending);

// Keeps track of open streams so that the process end can write them out.
struct HostStream;
void register_stream(HostStream* stream);
void unregister_stream(HostStream* stream);

// Removes each file that a write mode created, that is still open and that
// received no byte, when its name still stands for it: what the process end
// does first, so that a run that stopped before an entry's first byte leaves
// no empty file behind.
void remove_unwritten_files();

// Writes out and closes every open file stream, and writes out standard
// output: what the process end does before the process goes.
void close_all_files();

// Gives what was printed and is still held to the terminal that standard
// output is, so that nothing printed waits behind a read that may take long.
// Does nothing for redirected output.
void flush_console_output();

// Standard output's stream when host_console has made it, else nullptr;
// never makes it.
HostStream* console_if_made();

// A name as host_print_name shows it, without padding: on a terminal each
// control character becomes '?'. characters receives the number of
// characters of the name.
std::string name_as_shown(const char* name, bool on_terminal, int& characters);

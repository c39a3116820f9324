// What the POSIX host files share among themselves; not for the rest of the
// tool.
#pragma once

#include <string>

// Turns a DOS-style path into the name of an existing directory entry:
// '\' becomes '/', and a component that does not exist as spelled is matched
// against its directory's entries without regard to ASCII case. Each
// directory is listed once, the first time it is needed (see
// host_directory_cache.h); a name as spelled is also found when it was made
// on disk after the listing. Returns false when some component has no match.
bool resolve_existing_path(const char* dos_path, std::string& host_path);

// The host name under which a new file of that DOS-style path is created: the
// directory part resolved as by resolve_existing_path, the last component as
// given. Returns false when the directory part does not exist, the last
// component is empty, or the directory's listing holds that name (letters
// matched without regard to case). A name as spelled that appeared after the
// listing is left to the exclusive create, which refuses it.
bool resolve_path_for_create(const char* dos_path, std::string& host_path);

// Adds a directory entry the tool created (or found to exist when it tried
// to create it) to the listing of its directory, host_path being a name that
// resolve_path_for_create gave.
void remember_new_entry(const std::string& host_path);

// Keeps track of open streams so that the process end can write them out.
struct HostStream;
void register_stream(HostStream* stream);
void unregister_stream(HostStream* stream);

// Writes out and closes every open file stream, and writes out standard
// output: what the process end does before the process goes.
void close_all_files();

// Gives what was printed and is still held to the terminal that standard
// output is, so that nothing printed waits behind a read that may take long.
// Does nothing for redirected output.
void flush_console_output();

// A name as host_print_name shows it, without padding: on a terminal each
// control character becomes '?'. characters receives the number of
// characters of the name.
std::string name_as_shown(const char* name, bool on_terminal, int& characters);

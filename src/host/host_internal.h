// What the POSIX host files share among themselves; not for the rest of the
// tool.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "host/host.h"

// Whether the walk over a path's components goes through symbolic links.
enum class Links {
    // The user's own path to a file the tool reads: symbolic links, '.' and
    // '..' are taken as the system takes them.
    follow,
    // A path the tool writes under: no symbolic link is followed and '..' is
    // refused, so that nothing leads outside the directory it starts in.
    never,
};

// A descriptor above 2 for fd, which it replaces, so that no byte the tool
// writes can reach standard output or error through a number the caller had
// closed; -1 stays -1, with errno kept.
int above_standard(int fd);

// openat of name in dirfd (or AT_FDCWD), again after EINTR, closed on exec,
// above 2; with Links::never also O_NOFOLLOW.
int open_at(int dirfd, const char* name, int flags, Links links, mode_t mode = 0);

// Opens component in the directory dirfd with flags: as spelled; or, when no
// directory entry of that spelling is there, the first in byte order of the
// names equal to it without regard to ASCII case. -1 when neither opens.
int open_component(int dirfd, const char* component, int flags, Links links);

// A DOS-style path cut at its separators ('\' and '/'): the directories in
// order, empty components (doubled separators) dropped, and the last
// component, "" when the path ends in a separator.
struct SplitPath {
    bool from_root = false;  // the path starts with a separator
    std::vector<std::string> directories;
    std::string file_name;
};
SplitPath split_path(const char* path);

// Opens directories one below the other from dirfd (or AT_FDCWD), each by
// open_component, as descriptors that serve only to name what is beneath
// them (search permission is enough). With Links::never a '.' stays where it
// is and a '..' fails. Returns the last one (dirfd's directory again, when
// no component leads elsewhere), which the caller closes, or -1.
int open_directories(int dirfd, const std::vector<std::string>& directories, Links links);

// The directory of the user's own path (Links::follow), from the root
// directory when it starts with a separator, else from the current one:
// AT_FDCWD when that is it, else a descriptor the caller closes; -1 when
// some directory cannot be opened.
int open_path_directory(const SplitPath& split);

// Creates name in dirfd exclusively and opens a stream to write it in mode,
// adding the name to dirfd's listing in kept when not nullptr; the stream
// knows dirfd and name (and closes dirfd when owns_directory, once it was
// made). nullptr when the file cannot be created; errno then says why.
HostStream* create_file_at(int dirfd, const char* name, OpenMode mode, KeptListings* kept, bool register_for_exit,
                           bool owns_directory);

// Removes name in dirfd when it stands for the very file the writing stream
// has open and none of that file's bytes reached the disk (its size is 0)
// once the bytes still held were offered to the system: whatever another
// process put in its place stays. The one remover of unwritten files.
void remove_if_nothing_reached_disk(HostStream* stream, int dirfd, const char* name);

// A stream with a buffer of capacity bytes, taken with malloc, outside
// operator new and its handler, so that a caller whose memory ran out gets no
// stream, as for a file that cannot be opened; nullptr then. A stream for
// writing takes its buffer only at its first write (buffer_at_first_write),
// so that files made ahead of their writing hold no memory but their stream.
HostStream* allocate_stream(std::size_t capacity, bool buffer_at_first_write = false);
// Frees a stream that allocate_stream made, with its buffer and name.
void release_stream(HostStream* stream);

// Keeps track of open streams so that the process end can write them out.
void register_stream(HostStream* stream);
void unregister_stream(HostStream* stream);

// Removes each file that a registered stream created and that none of whose
// bytes reached the disk, as remove_if_nothing_reached_disk: what the
// process end does first, so that a run that stopped before an entry's
// first byte leaves no empty file behind.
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

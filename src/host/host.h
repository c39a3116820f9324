// The host layer: the only place where DEOVK meets the operating system.
//
// The rest of the tool is written against DOS file semantics (buffered byte
// streams, case-insensitive names, '\' between directories, packed DOS dates
// and attribute bits); this header states what every operation guarantees to
// its callers, and host_*.cpp carry those guarantees out on a POSIX host.
//
// Decisions for POSIX:
//  - File names: both '\' and '/' separate directories. A path component
//    that exists as spelled is taken as it is; any other is matched against
//    its directory's names without regard to ASCII case, as DOS names are
//    matched. One walker opens the components one below the other: through
//    symbolic links for the user's own path to the archive, never for a path
//    the tool writes under. A directory in which the tool tests for names
//    and creates files is listed, as hashes of its folded names, in
//    listings its caller keeps (KeptListings, never global), and listed
//    again only when someone else has changed it; the archive's name is
//    found by one reading of its directory that keeps nothing.
//  - Standard output gets every byte exactly as printed, LF line ends included
//    (no CR is added). Standard error is written only when standard output
//    failed, with one line at the end of the run.
//  - Output files are never replaced: the write modes create a new file and
//    fail when any directory entry of that name is already there.
//  - Names made on DOS are read in a DOS code page (437 unless the caller
//    loads another) and spelled in UTF-8, on disk and on the console.
//  - On a terminal, control characters of printed names are shown as '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Streams

// Seek origins of host_seek.
inline constexpr int seek_from_start = 0;
inline constexpr int seek_from_current = 1;
inline constexpr int seek_from_end = 2;

inline constexpr std::size_t stream_buffer_size = 1u << 16;

// Output files a caller may hold open at once, all registered for the
// process end (host_create_at): a pass makes files ahead of their entries.
inline constexpr int files_made_at_once = 64;

// An open file with its own buffer. Callers treat it as opaque; the fields are
// visible only so that host_get_byte and the held-bytes reading can run
// inline on the buffer and reach the system only when it is empty.
struct HostStream {
    int fd = -1;
    bool writing = false;      // opened to write, or standard output
    bool text_mode = false;    // each LF byte is stored as CR LF
    bool on_terminal = false;  // standard output, and it is a terminal
    bool failed = false;       // a write to the system failed; stays set
    bool at_end = false;       // reading: the file had no more bytes; until a host_seek
    // Reading a file that takes any position (a regular file or a block
    // device): read with pread at the stream's own position, never through
    // the descriptor's offset, which whoever shares the description (a dup of
    // it, another stream) may move. Otherwise (a pipe, a terminal) read from
    // where the descriptor stands.
    bool positioned = false;
    int error_number = 0;      // the system's error code of that failure
    std::size_t buffer_capacity = stream_buffer_size;
    // Reading: bytes [read_pos, read_end) are held and not yet delivered.
    // Writing: bytes [0, write_end) are held and not yet given to the system.
    std::size_t read_pos = 0;
    std::size_t read_end = 0;
    std::size_t write_end = 0;
    int64_t buffer_file_pos = 0;  // file position of buffer[0]
    unsigned char* buffer = nullptr;
    // The file a write mode created: its name (nullptr for any other stream)
    // in the directory created_in, so that the file can be removed while its
    // name still stands for it. created_in stays open while the stream is:
    // host_open's streams own it, host_create_at's callers keep it.
    char* created_name = nullptr;
    int created_in = -1;
    bool owns_directory = false;
};

// The ways a file is opened.
enum class OpenMode {
    read,          // an existing file, for reading ("rb")
    write_binary,  // a new file for writing, bytes stored unchanged ("wb")
    write_text,    // as write_binary, but each LF byte written is stored as CR LF ("w")
};

// Opens path in mode, at position 0: the user's own path, absolute or
// relative, its directories found as spelled or in another case and through
// symbolic links, '.' and '..'. Returns nullptr when the file cannot be
// opened in that mode; for reading also when it does not exist (nothing is
// created then). The write modes create the file exclusively, as
// host_create_at does: they fail when a directory entry of that name exists,
// a dangling symbolic link or a name that differs only in case included, or
// when a name in another case cannot be ruled out (see host_exists_at); they
// keep no listing, so each reads its directory.
HostStream* host_open(const char* path, OpenMode mode);

// A stream over fd, an open descriptor above 2 that the stream then owns
// (host_close closes it), at position 0 of the file: for reading (a
// directory is refused) or writing in the write modes' ways. Unlike
// host_open's streams it is not written out at the process end and touches
// no name; nullptr when the stream cannot be had (fd stays open then).
// Reading a file that takes any position, it never reads through fd's
// offset nor moves it: other descriptors of the same open file description
// may be read and moved meanwhile, by other streams or by the caller.
HostStream* host_stream_on_descriptor(int fd, OpenMode mode);

// True for a reading stream on a file that takes any position (a regular
// file or a block device), which any number of streams may read at once,
// each at its own position; false for a pipe, a terminal or a socket, read
// once from start to end as its bytes come, and for a writing stream.
bool host_can_seek(const HostStream* stream);

// A second reading stream on the file a reading stream has open, with a
// position of its own, starting at 0: the very file, even if its name now
// stands for another. nullptr when it cannot be had, also for a stream for
// which host_can_seek is false.
HostStream* host_open_same_file(const HostStream* stream);

// Gives the bytes held in a writing stream's buffer to the system. Returns 0,
// or -1 when they could not be stored; a stream that failed once refuses every
// later write, so no gap is ever left in a file. A descriptor in non-blocking
// mode that is full for the moment is waited for, not counted as failed.
int host_flush(HostStream* stream);

// Closes a stream whose writing stopped short because the run ends: as
// host_close, but a file that this stream created (host_open or
// host_create_at) is removed first when none of its bytes reached the disk
// (its size there is 0 once the bytes still held were offered to the
// system: also when their write failed) and its name still stands for it,
// so that no empty file is left for the next run to report as existing.
void host_close_abandoned(HostStream* stream);

// Writes out buffered output, closes the file and releases the stream.
// Returns 0, or -1 when buffered bytes could not be stored or the close
// failed (a full disk shows here after every write seemed to succeed).
int host_close(HostStream* stream);

// Reads up to count items of item_size bytes. The result is the number of
// whole items read; it is below count only at end of file or on a read error.
// The position moves on by the bytes delivered.
std::size_t host_read(void* buffer, std::size_t item_size, std::size_t count,
                      HostStream* stream);

// Refills the buffer of a reading stream; the slow path of host_get_byte.
int host_get_byte_refill(HostStream* stream);

// The next byte, 0 to 255, or -1 at end of file or on a read error. Touches
// only the stream's buffer unless the buffer is empty. Once the end of the
// file has been met, reads return it without asking the system again until
// a host_seek, so a reader may keep asking past the end at no cost.
inline int host_get_byte(HostStream* stream) {
    if (stream->read_pos < stream->read_end) {
        return stream->buffer[stream->read_pos++];
    }
    return host_get_byte_refill(stream);
}

// Direct reading from a reading stream's buffer, for a reader that takes
// many bytes at a time. The bytes held and not yet delivered are
// [host_held_begin, host_held_end); they stay where they are until the next
// read that finds the buffer empty refills it (host_get_byte,
// host_get_byte_refill, host_read), a host_hold that reads, or a host_seek.
inline const unsigned char* host_held_begin(const HostStream* stream) {
    return stream->buffer + stream->read_pos;
}
inline const unsigned char* host_held_end(const HostStream* stream) {
    return stream->buffer + stream->read_end;
}

// Moves the read position to position, a place in the buffer between its
// first byte and host_held_end: forward, the bytes before it count as
// delivered; back, bytes delivered since the last refill are delivered again.
inline void host_deliver_held(HostStream* stream, const unsigned char* position) {
    stream->read_pos = static_cast<std::size_t>(position - stream->buffer);
}

// Reads until at least wanted bytes (at most stream_buffer_size) are held,
// moving those held to the buffer's start first, so that a reader can work
// on wanted bytes in place without a copy of its own. Returns the number
// held: below wanted only at end of file or on a read error. Delivers
// nothing, and reads nothing when enough are held already.
std::size_t host_hold_slowly(HostStream* stream, std::size_t wanted);
inline std::size_t host_hold(HostStream* stream, std::size_t wanted) {
    const std::size_t held = stream->read_end - stream->read_pos;
    return held >= wanted ? held : host_hold_slowly(stream, wanted);
}

// Writes count items of item_size bytes. The result equals count when every
// byte was accepted, and is smaller when the host cannot store them.
std::size_t host_write(const void* buffer, std::size_t item_size,
                       std::size_t count, HostStream* stream);

// Moves the position to offset from the origin (seek_from_start,
// seek_from_current, seek_from_end). Input held in the buffer is dropped and
// the next read delivers the byte at the new position. A position past the end
// is accepted; the next read then meets end of file. Returns 0, or -1 when the
// position would be negative or the system refuses (a stream that cannot
// seek may move only among the bytes it holds).
int host_seek(HostStream* stream, int64_t offset, int origin);

// The position of the next byte a read would deliver: buffered bytes that
// were not delivered do not count. After host_seek(stream, 0, seek_from_end)
// it is the length of the file.
int64_t host_tell(HostStream* stream);

// Reads up to count bytes from offset of the file a reading stream has open,
// without moving its position or touching its buffer, so that any thread
// may read through it while the stream stays open. Returns the number read:
// below count only at the end of the file or on a read error.
std::size_t host_read_at(const HostStream* stream, int64_t offset, void* buffer, std::size_t count);

// ---------------------------------------------------------------------------
// Files

// The user's own path, as host_open takes it: 1 when a directory entry of
// that name exists, a file of any kind or permission, a directory, or a
// symbolic link (dangling ones too); a path that ends in a separator names
// its last directory. Letters are matched without regard to case, so
// "README.TXT" exists when "readme.txt" does. 0 otherwise, also for a name
// the host cannot accept, and when the name is not there as spelled and its
// directory cannot be read to rule out another case (host_open's write modes
// then refuse the name). Keeps nothing: the directory is read whenever the
// name is not there as spelled.
int path_exists(const char* path);

// Sets the modification and access time of the open file to the packed DOS
// date and time (high 16 bits the date word, low 16 bits the time word, read
// as local time). Returns 0, or -1 when the packed value names no valid date
// or time (the file's times then stay as they are) or the host refuses.
// Written bytes still held go out first, so that they cannot move the time
// on later; when they cannot be stored the result is -1 and the stream
// stays failed, so host_close reports it too.
int host_set_date_time(HostStream* stream, uint32_t packed_date_time);

// The packed DOS date and time, read as local time, in seconds since
// 1970-01-01 UTC; false when it names no valid date or time.
bool host_seconds_of_dos_time(uint32_t packed_date_time, int64_t& seconds);

// Carries DOS attribute bits over to the permissions of the open file: with
// 0x01 (read-only) every write permission bit is removed; without it the
// owner may write. The hidden, system and archive bits have no effect here.
// Only a regular file is changed. The stream stays open and may still write
// what it holds: permissions are checked when a file is opened, so a file
// made read-only this way is still written out whole. Returns 0, or -1 on
// failure.
int host_set_attributes(HostStream* stream, unsigned attributes);

// ---------------------------------------------------------------------------
// Files under a directory descriptor
//
// What the tool extracts with: every name taken relative to an open
// directory (or AT_FDCWD) and never through a symbolic link, so that
// nothing can lead outside it. The state they need lives in a KeptListings
// that the caller keeps and hands down; any thread may call them with a
// KeptListings of its own.

// The listings of the directories one caller (a pass over an archive, a
// library handle) tests names in and creates files in, and the directory
// host_directory_of resolved last. Never global.
struct KeptListings;

// An empty set of listings; nullptr when memory runs out.
KeptListings* host_new_kept_listings();
// Releases kept and closes the descriptor host_directory_of kept in it.
void host_free_kept_listings(KeptListings* kept);

// The directory part of a relative DOS-style path (components between '\'
// or '/', empty ones from doubled separators dropped) resolved under dirfd
// (an open directory or AT_FDCWD): each component opened as spelled, else as
// the first in byte order of its names equal to it without regard to ASCII
// case; never through a symbolic link (O_NOFOLLOW), and a '..' component is
// refused ('.' stays), so that nothing can lead outside dirfd. Returns a
// directory descriptor that kept owns and keeps, valid until the next call
// of host_directory_of with kept or until host_free_kept_listings: the last
// one resolved serves again, without an openat, while the next path has the
// same directory part under the same directory (the one resolved then, even
// if a directory of that name has since taken its place). Returns dirfd
// itself when the path has no directory part; -1 when a component cannot be
// opened as a directory (missing, a symbolic link, not a directory, no
// search permission, '..'; also without kept). Search permission is all a
// directory needs here; the descriptor serves the *_at calls below.
// file_name receives the last component ("" when the path ends in a
// separator).
int host_directory_of(int dirfd, const char* path, KeptListings* kept, std::string& file_name);

// The parts of path as host_directory_of and the create calls take it: the
// directories it opens one below the other ('.' ones stay where they are,
// so they are left out), then the file name ("" when the path ends in a
// separator).
std::vector<std::string> host_path_parts(const char* path);

// 1 when a directory entry name exists in dirfd, of any kind (a file, a
// directory, a symbolic link, dangling or not), also one whose name differs
// only in ASCII case; 0 when none does; -1 when the directory cannot be
// listed and name is not there as spelled, so that a case variant cannot be
// ruled out: the caller refuses the name then. errno then says why: EACCES
// for a directory that is writable and searchable but not readable, ENOMEM
// when memory ran out for the reading.
// With kept, dirfd's directory is listed there, as hashes of folded names,
// and a name of no listed hash is told absent in memory after one fstat. The
// listing is made again when the directory's change time has moved since it
// was listed, other than by the files host_create_at made there with that
// same kept, so that a name made or removed by anyone else after the listing
// is seen. (A change made in the same tick of the file system's clock as the
// listing, on a file system whose times are that coarse, or between this
// test and the create, is not; the exclusive create still never replaces
// anything.) Without kept (nullptr) the directory is read whenever name is
// not there as spelled.
int host_exists_at(int dirfd, const char* name, KeptListings* kept);

// Creates name in dirfd exclusively (O_CREAT|O_EXCL|O_NOFOLLOW: never over
// any entry, never through a symbolic link) and opens a stream to write it in
// mode (OpenMode::write_binary or write_text), adding the name to dirfd's
// listing in kept (when not nullptr), which then takes the directory's new
// change time. nullptr when the file cannot be created; errno then says why
// (EEXIST: the name is taken; ENOMEM: no stream could be had, and nothing
// was created). The stream knows dirfd and name; dirfd must stay open until
// the stream is closed. With register_for_exit, host_exit writes the stream
// out and first removes its file when none of its bytes reached the disk, as
// for host_open's write streams: the program's way. The library passes
// false.
HostStream* host_create_at(int dirfd, const char* name, OpenMode mode, KeptListings* kept, bool register_for_exit);

// Closes a stream that host_create_at made for name in dirfd and whose
// writing stopped short (decoding failed, or a write or flush failed): the
// bytes still held are offered to the system, and when then none of the
// file's bytes reached the disk (its size there is 0, also when held bytes
// failed to go out) and name in dirfd still stands for the very file the
// stream has open, the file is removed first; whatever another process put
// in its place stays.
void host_close_abandoned_at(HostStream* stream, int dirfd, const char* name);

// Which file a stream has open, to be told apart from whatever else a name
// may stand for later.
struct HostFileId {
    uint64_t device = 0;
    uint64_t inode = 0;
};
// False (id left as it was) when the system cannot tell.
bool host_file_id(const HostStream* stream, HostFileId& id);

// Takes back a file made too early, that the pass must not leave: removes
// name from dirfd while it still stands for the file of id (whatever its
// size), and has dirfd's listing in kept (when not nullptr) read again
// before its next use. The _stream form closes the stream first, the file
// being the one it has open.
void host_remove_made_at(int dirfd, const char* name, const HostFileId& id, KeptListings* kept);
void host_close_and_remove_made_at(HostStream* stream, int dirfd, const char* name, KeptListings* kept);

// ---------------------------------------------------------------------------
// Names made on DOS

// The spellings of a DOS code page: for each byte 0x80 + i, its character in
// UTF-8, or the empty text when the byte is kept as stored.
struct DosCodePage {
    std::string spelling[128];
};

// Reads the code page that setting names into page: nullptr, empty or "437",
// code page 437; a number, that DOS code page ("850" is CP850); "raw" in any
// case, the bytes as stored; any other value, a code page of one byte per
// character by the name iconv knows it under ("IBM850", "KOI8-R"). False
// when iconv knows no such code page; page then keeps names as stored. Any
// thread may load a page of its own.
bool host_load_code_page(const char* setting, DosCodePage& page);

// The host's spelling of a name stored by an entry made on DOS, read in
// page: each byte from 0x80 up becomes the UTF-8 of its character in the
// code page; bytes below 0x80 stay as they are. A byte the code page has no
// character for, or reads as a character below 0x80, is kept as stored, so
// the result never holds a byte below 0x80 that the stored name does not
// hold at the same place, and distinct names stay distinct. Nothing is cut:
// the result may be up to four times as long as the stored name.
std::string host_name_from_dos(const DosCodePage& page, const char* dos_name);

// Prints a name on standard output and pads it with blanks to width
// characters (0: no padding); returns the number of characters of the name.
// A character is a well-formed UTF-8 character or any other single byte.
// When standard output is a terminal each control character (0x00 to 0x1F,
// 0x7F, U+0080 to U+009F, and a byte 0x80 to 0x9F outside a UTF-8 character)
// is shown as '?'; redirected output gets the name's bytes unchanged.
int host_print_name(const char* name, int width);

// ---------------------------------------------------------------------------
// Memory

// A block of at least size bytes, or nullptr when the heap cannot supply it.
void* host_alloc(std::size_t size);
void host_free(void* block);

// ---------------------------------------------------------------------------
// Console and process

// The number of processors this process may run on (at least 1).
int host_processor_count();

// Prepares the process; the first thing the process entry does.
//  - Descriptors 0, 1 and 2 found closed are opened onto /dev/null, so that
//    no file the run opens ever takes one of those numbers (console text can
//    then never land in an archive or an extracted file). Standard output
//    found closed counts as failed from the start.
//  - SIGPIPE and SIGXFSZ are ignored: a reader of standard output that went
//    away, or a file-size limit, shows as a failed write that the caller
//    deals with, never as a silent end of the process.
void host_start();

// The stream of standard output. Its bytes go out in the order printed.
// Redirected output goes out in blocks. On a terminal, printed text is held
// and goes to the screen with the first print that comes 50 ms or more after
// the last write to it (so the progress frames turn while an entry decodes,
// without a write per print), and always before the process may wait for
// input (opening a file for reading, reading a stream's next block) and
// before it ends.
// A failed write to it does not stop the run: the failure is kept and
// reported by host_exit.
HostStream* host_console();

// Formatted printing to standard output, with the conversions of printf.
[[gnu::format(printf, 1, 2)]] void host_print(const char* format, ...);

// Prints length bytes of text exactly as given, as host_print prints its
// formatted result; for callers whose text needs no formatting.
void host_print_text(const char* text, std::size_t length);

// Writes out and closes every open stream (standard output and any file
// being written, which keeps the bytes written so far), then ends the process
// with the exit status. A file that host_open or a registered host_create_at
// created and none of whose bytes reached the disk is removed first (as
// host_close_abandoned does), so that a run that ended before an entry's
// first byte (memory that ran out for its decoder, say) leaves no empty file
// to stand in the way of the next run. When standard output could not take
// every byte (a full device, a closed descriptor, a reader that went away),
// the status is 1 and one line on standard error, the only place left, says
// why.
[[noreturn]] void host_exit(int status);

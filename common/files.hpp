// Reading and writing the program's own small files (preferences, the
// autostart entry, the log) safely against what a user's disk may hold in
// their place.
//
// Reading opens without blocking and takes only a regular file (a link to
// one is followed), so a FIFO, a device such as /dev/zero or a folder in the
// file's place is refused at once instead of blocking start-up or reading
// without end, and it reads at most a given number of bytes.
//
// Writing is atomic: the bytes go to a temporary file created fresh beside
// the destination (never through an existing file or link, with a unique
// name, so two writers never share one), reach the disk, and the temporary
// file is renamed over the destination. When the destination is a symbolic
// link, the file it points to is replaced and the link stays (or, when the
// caller asks, the link itself is replaced: LinkAtName). Only a regular
// file is ever replaced: a FIFO, device node or folder in its place (also at
// the end of a link) is refused and left as it is. A replaced file keeps its
// permission bits, less the group's and others' write bits. A write killed
// midway can leave its temporary file; a later start removes it
// (remove_stale_temporaries).
//
// What stands at a file's name is used only when it is this user's own,
// whether the file is read, written or emptied by its path: a link of
// another user's (put where they may write) is not followed, "ligação
// simbólica de outro utilizador (<owner>)", and a regular file of theirs,
// at the name or at the end of the user's own links, is neither read,
// written, emptied nor replaced, "ficheiro de outro utilizador (<owner>)";
// the entry is named ("<entry>: ...") when it is not the one at the name.
// Only the owner counts, never the group. The functions that work in an
// open folder (the "_at" ones) and a write that replaces the link at its
// name (LinkAtName::Replaced) follow no link and never write into a file
// there, only replace it: they are meant for folders checked as the user's
// alone (open_own_folder), whose check stands for the entries' owners.
//
// The folders that hold such files are opened and checked as the user's
// alone (open_own_folder below) where others could otherwise plant them.
//
// Nothing here throws or logs; callers decide what a failure means.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "result.hpp"

namespace zuvano {

// Owns one file descriptor and closes it. Not an `Owned` (owned.hpp): that
// holds a pointer, and a descriptor is an int whose empty value is -1.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// How messages name the owner of a file that is not this user's: the user
// name the user database gives, else "uid <n>".
std::string owner_text(unsigned owner);

// The system's text for an error number or code, as an error.
Error system_error(int code);
Error system_error(const std::error_code& error);

// The two ends of a pipe.
struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// A new pipe made with pipe2's `flags` (O_CLOEXEC, O_NONBLOCK); the system's
// text on failure.
Result<Pipe> open_pipe(int flags);

enum class ReadStatus : std::uint8_t {
    Ok,
    Unreadable,  // missing, no permission, an I/O error
    NotRegular,  // a folder, FIFO, socket or device (also through a link)
    TooLarge,    // more bytes than the limit
    Refused,     // another user's link or file at the name or on the way (see above)
};

struct FileRead {
    ReadStatus status = ReadStatus::Unreadable;
    std::string bytes;    // the whole file when Ok
    std::string message;  // a short text when not Ok
    int error = 0;        // the system's error number when Unreadable
    bool ok() const { return status == ReadStatus::Ok; }
    // Unreadable because nothing is there: no such file (a dangling link
    // included), or a file where a folder of the path belongs.
    bool missing() const { return status == ReadStatus::Unreadable && (error == ENOENT || error == ENOTDIR); }
};

// The whole content of a regular file of this user's of at most `limit`
// bytes; links are followed only when they are the user's own.
FileRead read_regular_file(const std::filesystem::path& path, std::size_t limit);

// The same for the file `name` (a plain name without "/") in the open folder
// `folder`; a link at the name is never followed (Unreadable, ELOOP).
FileRead read_regular_file_at(int folder, const std::string& name, std::size_t limit);

// What a write does with a symbolic link at the destination's name.
enum class LinkAtName : std::uint8_t {
    Followed,  // the file it points to is replaced and the link stays (a link of
               // this user's own only; another user's is refused)
    Replaced,  // the link itself is replaced; what it points to is not touched
};

// Replaces the file at `path` with `bytes` in one step (see above). A new
// file gets the permission bits `mode` less the process's creation mask; a
// replaced one keeps its own but the group's and others' write bits. The
// folder must exist. The error is the system's text, "not a regular file"
// (naming the link's target when `path` is a link) when something else
// stands there, or another user's link or file refused (see above); no
// temporary file is left behind after a failure. `link` says what a link at
// `path` gets (a file written where others could plant one must not follow
// it).
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0666,
                                   LinkAtName link = LinkAtName::Followed);

// The same into the open folder `folder`, with every step done through that
// descriptor (a folder put in its place by name meanwhile is never written
// to), for the file `name` there, a plain name without "/". A link at the
// name is replaced, never followed (LinkAtName::Replaced).
Result<void> write_file_atomically_at(int folder, const std::string& name, std::string_view bytes,
                                      unsigned mode = 0666);

// Brings a folder's entries (the names in it, not the files' bytes) to the
// disk, so that a file created or renamed in it survives a power cut; the
// system's text on failure.
Result<void> sync_folder(const std::filesystem::path& folder);

// The file name a temporary file of this name was made for ("prefs.json" for
// "prefs.json.tmp.Ab3xY9"), or none when it is not named like one.
std::optional<std::string_view> temporary_of(std::string_view name);

// Removes what interrupted writes to `path` left: files named exactly
// "<name>.tmp.XXXXXX" (six letters or digits) beside `path` and beside the
// file it links to, and only regular files of this user last changed at
// least `min_age` ago, so a write still in progress in another process is
// never touched. Failures are skipped; the number removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& path, std::chrono::seconds min_age);

// The age for remove_stale_temporaries at a start: a write takes well under
// a second, so a temporary file this old was left by one that was killed,
// not one in progress in a copy on another display.
inline constexpr std::chrono::seconds kStaleTemporaryAge = std::chrono::minutes(10);

// Writes every byte to an open descriptor, continuing after short writes;
// the system's text on failure.
Result<void> write_bytes(int fd, std::string_view bytes);

// Opens a regular file for appending, created when missing (`mode` less the
// creation mask) and emptied, without blocking: a FIFO, device or folder in
// its place is refused. A link at its name is followed only when it is this
// user's own, and another user's file is neither emptied nor written (see
// above).
Result<UniqueFd> open_emptied_regular_file(const std::filesystem::path& path, unsigned mode = 0666);

// The same for the file `name` (a plain name without "/") in the open folder
// `folder`; a link at the name is never followed (the system's ELOOP text).
Result<UniqueFd> open_emptied_regular_file_at(int folder, const std::string& name, unsigned mode = 0666);

// Folders of this user's alone. A folder where others may put files is no
// place for files the program trusts (a record naming a program to run, a
// link to write through): a folder counts only when it is a real folder (not
// a link) whose owner is this process's effective user and that neither its
// group nor others may write to. It is checked on an open descriptor, so what
// is done through that descriptor afterwards is done in the folder checked,
// whatever was put at its name since. Errors name the folder:
// "<folder> é uma ligação simbólica, não uma pasta", "a pasta <folder> é de
// outro utilizador", "outros utilizadores podem escrever na pasta <folder>",
// "não foi possível criar a pasta <folder>: <why>" or "<folder>: <why>".

// What a missing folder gets.
enum class MissingFolder : std::uint8_t {
    Left,  // nothing: the descriptor given back is empty
    Made,  // made with the permission bits 0700
};

// Opens `folder` when it is the user's alone; missing is an error.
Result<UniqueFd> open_own_folder(const std::filesystem::path& folder);

// The same for `folder` in the open folder `parent` (only its last name is
// opened there; the whole path names it in messages).
Result<UniqueFd> open_own_folder_at(int parent, const std::filesystem::path& folder, MissingFolder missing);

// Opens `base`/`relative` when every folder of `relative` on the way down,
// the last included, is the user's alone, each opened through the one above
// it. `base` itself is the user's choice of place (XDG_DATA_HOME, say): it is
// followed and not checked, and made with its parents (0700) when missing
// and `missing` is Made.
Result<UniqueFd> open_own_folder_under(const std::filesystem::path& base, const std::filesystem::path& relative,
                                       MissingFolder missing);

}  // namespace zuvano

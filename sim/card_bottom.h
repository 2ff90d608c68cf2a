// Host side of the storage card: the only card file that touches the host's file system.
#ifndef SIM_CARD_BOTTOM_H
#define SIM_CARD_BOTTOM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::host {

enum class Kind { Missing, File, Directory, Other };
Kind kindOf(const std::string& path);
// The canonical absolute path (symbolic links resolved), or "" when it does not exist.
std::string canonical(const std::string& path);
// Opens without blocking (a FIFO or a device put where a file was does not hang the camera)
// and tells what the descriptor is: a host descriptor for a regular file; for a folder -1 with
// *kind Directory; -1 with *kind Missing or Other otherwise (nothing stays open then).
int openForReading(const std::string& path, Kind* kind);
// Reads up to n bytes at `offset`; the count (0 at the end) or -1.
long readAt(int hostFd, void* buf, std::size_t n, uint64_t offset);
void closeHost(int hostFd);
// Entry names of a directory, without "." and "..", in no particular order; false on error.
bool listDirectory(const std::string& path, std::vector<std::string>* names);

// When the entry at path was written to the host folder: its birth time where the file system
// keeps one, its modification time otherwise (nanoseconds since the epoch; the host's clock
// for these is coarse, a few milliseconds); 0 when it cannot be told.
int64_t writtenTime(const std::string& path);

// What changes when entries of a folder are added, removed or renamed: the folder's identity
// and its modification and status-change times (nanoseconds). ok is false when path is not a
// folder. `age` is how long before now the folder last changed (nanoseconds, by the clock the
// file system stamps with): a change within the stamp's resolution may leave the times as
// they were.
struct DirStamp {
    bool ok = false;
    uint64_t device = 0, inode = 0;
    int64_t modified = 0, changed = 0;
    int64_t age = 0;
    bool operator==(const DirStamp& o) const {
        return ok == o.ok && device == o.device && inode == o.inode && modified == o.modified &&
               changed == o.changed;
    }
};
DirStamp stampOf(const std::string& path);

// The value of an environment variable, "" when unset.
std::string environment(const char* name);

} // namespace sim::host

#endif

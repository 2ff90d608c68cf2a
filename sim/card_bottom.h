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

// One entry of a folder with the time it was written to the host folder: its birth time where
// the file system keeps one, its modification time otherwise (nanoseconds since the epoch; the
// host's clock for these is coarse, a few milliseconds).
struct DirEntry {
    std::string name;
    int64_t written;
};
bool listDirectoryWithTimes(const std::string& path, std::vector<DirEntry>* entries);

// The value of an environment variable, "" when unset.
std::string environment(const char* name);

} // namespace sim::host

#endif

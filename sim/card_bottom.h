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
int openForReading(const std::string& path); // host descriptor or -1
// Reads up to n bytes at `offset`; the count (0 at the end) or -1.
long readAt(int hostFd, void* buf, std::size_t n, uint64_t offset);
void closeHost(int hostFd);
// Entry names of a directory, without "." and "..", in no particular order; false on error.
bool listDirectory(const std::string& path, std::vector<std::string>* names);

} // namespace sim::host

#endif

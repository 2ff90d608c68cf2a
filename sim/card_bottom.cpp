// Host side of the storage card (see card_bottom.h).
#define _FILE_OFFSET_BITS 64
#include "sim/card_bottom.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace sim::host {

// Turns the host's POSIX file calls into small answers for the card, reporting a failure as a
// value: Missing, an empty string, -1, false, 0 or a stamp that is not ok. The functions share no
// state. A descriptor won from openForReading serves any number of readAt calls, each with its own
// offset, and must end at closeHost. Kinds and folder stamps follow symbolic links, while
// writtenTime looks at the link itself.
Kind kindOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Kind::Missing;
    if (S_ISREG(st.st_mode)) return Kind::File;
    if (S_ISDIR(st.st_mode)) return Kind::Directory;
    return Kind::Other;
}

std::string canonical(const std::string& path) {
    char* p = ::realpath(path.c_str(), nullptr);
    if (!p) return "";
    std::string r(p);
    std::free(p);
    return r;
}

int openForReading(const std::string& path, Kind* kind) {
    *kind = Kind::Missing;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    // The kind is asked of the open descriptor, not of the path, so it still describes what was
    // opened if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    if (S_ISREG(st.st_mode)) {
        *kind = Kind::File;
        return fd;
    }
    *kind = S_ISDIR(st.st_mode) ? Kind::Directory : Kind::Other;
    ::close(fd);
    return -1;
}

long readAt(int hostFd, void* buf, std::size_t n, uint64_t offset) {
    for (;;) {
        // pread leaves the descriptor's own position alone. A signal's interruption is retried; a
        // short count is passed on as it is.
        ssize_t r = ::pread(hostFd, buf, n, off_t(offset));
        if (r < 0 && errno == EINTR) continue;
        return long(r);
    }
}

void closeHost(int hostFd) { ::close(hostFd); }

bool listDirectory(const std::string& path, std::vector<std::string>* names) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        names->push_back(n);
    }
    ::closedir(d);
    return true;
}

int64_t writtenTime(const std::string& path) {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
    // The mask tells which fields the file system really filled in, so the birth time is used only
    // when its bit is set.
    const statx_timestamp& ts = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

DirStamp stampOf(const std::string& path) {
    DirStamp d;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return d;
    d.ok = true;
    d.device = uint64_t(st.st_dev);
    d.inode = uint64_t(st.st_ino);
    d.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    d.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Counted from the later of the two stamps: modified 5 s ago but changed 2 s ago gives an age
    // of 2 s.
    d.age = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - std::max(d.modified, d.changed);
    return d;
}

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace sim::host

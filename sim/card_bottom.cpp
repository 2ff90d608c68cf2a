// Host side of the storage card (see card_bottom.h).
#define _FILE_OFFSET_BITS 64
#include "sim/card_bottom.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sim::host {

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

int openForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

long readAt(int hostFd, void* buf, std::size_t n, uint64_t offset) {
    for (;;) {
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

} // namespace sim::host

// Host side of output files: temporary and rename for regular files, in place for anything
// else (see output_bottom.h).
// Large-file offsets also in a 32-bit build: a WAV of more than 2 GiB (27 hours at 11025 Hz) can
// be written. Set before any system header; the class keeps offsets as long long.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "sim/output_bottom.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim::host {

namespace {

// "a.wav" gives ".", "/a.wav" gives "/" and "/x/a.wav" gives "/x".
std::string dirOf(const std::string& p) {
    std::size_t s = p.rfind('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : p.substr(0, s);
}

// Follows symbolic links to the name that is finally written; the name itself when it is not a
// link. A loop of links ends in ELOOP.
bool followLinks(const std::string& path, std::string* out, int* err) {
    std::string p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        // A failing lstat also ends the walk successfully: the name may simply not exist yet, so a
        // dangling link yields the missing file it points to.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = p;
            return true;
        }
        // Some file systems report a link size of 0, hence the fallback of 255. readlink adds no
        // terminator, so the string is built from the returned length.
        std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) {
            *err = errno;
            return false;
        }
        std::string to(buf.data(), std::size_t(n));
        // A relative target counts from the link's own folder: /a/link pointing to ../b becomes
        // /a/../b.
        p = (!to.empty() && to[0] == '/') ? to : dirOf(p) + "/" + to;
    }
    *err = ELOOP;
    return false;
}

bool sameStat(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sameStat(sa, sb);
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::string& path, std::string* error, const std::vector<std::string>& inputs) {
    abandon();
    path_ = path;
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot write " + (path == "-" ? std::string("to standard output") : path) + ": " + why;
        return false;
    };
    struct stat st;
    bool exists = false;
    if (path == "-") {
        isStdout_ = true;
        exists = ::fstat(STDOUT_FILENO, &st) == 0;
    } else {
        int err = 0;
        if (path.empty()) return fail("no file name");
        if (!followLinks(path, &target_, &err)) return fail(std::strerror(err));
        exists = ::stat(target_.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) return fail("it is a folder");
    }
    if (exists) {
        for (auto& in : inputs) {
            struct stat si;
            // Only regular files are refused, so a terminal or /dev/null may serve as both input
            // and output. An input that cannot be examined is skipped.
            if (in == "-" ? ::fstat(STDIN_FILENO, &si) == 0 : ::stat(in.c_str(), &si) == 0)
                if (sameStat(st, si) && S_ISREG(st.st_mode)) return fail("it is the input " + in);
        }
    }
    if (isStdout_) {
        f_ = stdout;
    } else if (exists && !S_ISREG(st.st_mode)) {
        // A device, FIFO or socket: written where it is, never replaced.
        int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return fail(std::strerror(errno));
        f_ = ::fdopen(fd, "wb");
        if (!f_) {
            int e = errno;
            ::close(fd);
            return fail(std::strerror(e));
        }
    } else {
        // The temporary sits beside the target because rename works only within one file system.
        std::string tmpl = target_ + ".part-XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd < 0) return fail(std::strerror(errno));
        // From here on abandon() knows the temporary and removes it.
        temp_ = name.data();
        f_ = ::fdopen(fd, "wb");
        if (!f_) {
            // Saved first, since close and unlink may overwrite errno.
            int e = errno;
            ::close(fd);
            ::unlink(temp_.c_str());
            temp_.clear();
            return fail(std::strerror(e));
        }
        // mkstemp creates the file with owner-only access, so the mode is set explicitly. A new
        // file gets the usual one: a umask of 022 gives 0644. The umask can be read only by
        // setting it, so it is put back at once.
        if (exists) {
            mode_ = unsigned(st.st_mode & 07777);
        } else {
            mode_t m = ::umask(0);
            ::umask(m);
            mode_ = unsigned(0666 & ~m);
        }
        ::fchmod(fd, mode_t(mode_));
    }
    // lseek fails on a pipe. Standard output redirected to a file may already be past its
    // beginning: at offset 100, start_ becomes 100 and rewind() returns there, not to 0.
    off_t at = ::lseek(::fileno(f_), 0, SEEK_CUR);
    seekable_ = at >= 0 && (!exists || S_ISREG(st.st_mode) || !temp_.empty());
    start_ = at >= 0 ? (long long)at : 0;
    return true;
}

bool OutputFile::rewind() {
    if (!f_ || !seekable_) return false;
    return ::fseeko(f_, off_t(start_), SEEK_SET) == 0;
}

bool OutputFile::commit(std::string* error) {
    if (!f_) {
        if (error) *error = "cannot write " + path_ + ": not open";
        return false;
    }
    auto fail = [&](int e) {
        if (error) *error = "cannot write " + (isStdout_ ? std::string("to standard output") : path_) + ": " +
                            std::strerror(e ? e : EIO);
        // Runs after the message is built, because it resets isStdout_. On the paths where f_ is
        // already null, it just removes the temporary.
        abandon();
        return false;
    };
    // The flush reports errors of the data still buffered, ferror those of earlier writes. For the
    // latter errno may no longer tell the cause, and a 0 is reported as EIO.
    bool bad = std::fflush(f_) != 0 || std::ferror(f_);
    int e = errno;
    if (isStdout_) {
        f_ = nullptr;
        return bad ? fail(e) : true;
    }
    // Closes even after a failed flush, to release the descriptor, but keeps the first error. Some
    // write errors show up only at close, so this precedes the rename.
    if (std::fclose(f_) != 0 && !bad) {
        bad = true;
        e = errno;
    }
    f_ = nullptr;
    if (bad) return fail(e);
    if (!temp_.empty()) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
        // Cleared only after a successful rename: a failed one leaves the name set for abandon()
        // to unlink.
        temp_.clear();
    }
    return true;
}

// Can be called repeatedly: f_ and temp_ are cleared once handled, so the destructor does nothing
// more after a successful commit().
void OutputFile::abandon() {
    if (f_) {
        if (isStdout_)
            std::fflush(f_);
        else
            std::fclose(f_);
        f_ = nullptr;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    isStdout_ = false;
}

} // namespace sim::host

// Host side of output files: temporary and rename for regular files, in place for anything
// else (see output_bottom.h).
// Large-file offsets also in a 32-bit build: a WAV of more than 2 GiB (27 hours at 11025 Hz) can
// be written. Set before any system header; the class keeps offsets as long long.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "sim/output_bottom.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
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

// The temporaries being written, where a signal handler can find them: fixed slots, no
// allocation, a path copied in before its slot is marked live.
constexpr int kTempSlots = 16;
struct TempSlot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 live
    char path[4096];
};
TempSlot g_temps[kTempSlots];

int registerTemp(const std::string& path) {
    if (path.size() >= sizeof g_temps[0].path) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        int expected = 0;
        if (!g_temps[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(g_temps[i].path, path.c_str(), path.size() + 1);
        g_temps[i].state.store(2);
        return i;
    }
    return -1;
}

void unregisterTemp(int* slot) {
    if (*slot >= 0) g_temps[*slot].state.store(0);
    *slot = -1;
}

// Async-signal-safe: unlink only.
void removeTemporaries() {
    for (auto& t : g_temps)
        if (t.state.load() == 2) ::unlink(t.path);
}

volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_stopAtOnce = 0; // the first interrupt ends the process
const char* g_program = "";
struct termios g_terminal;
bool g_haveTerminal = false;

void writeText(const char* t) {
    ssize_t r = ::write(STDERR_FILENO, t, std::strlen(t));
    (void)r;
}

extern "C" void onInterrupt(int sig) {
    const bool again = g_interrupt != 0;
    if (!again && !g_stopAtOnce) {
        g_interrupt = sig;
        return;
    }
    // A second interrupt (the program did not stop in time, or the person insists), or a program
    // that does not stop by steps.
    removeTemporaries();
    if (g_haveTerminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal);
    writeText("\n");
    writeText(g_program);
    writeText(again ? ": interrupted again: stopped at once, temporary output removed\n"
                    : ": interrupted: stopped, temporary output removed\n");
    std::signal(sig, SIG_DFL);
    ::raise(sig); // delivered when the handler returns: the process ends by the signal
}

} // namespace

unsigned holdStandardDescriptors() {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        closed |= 1u << fd;
        // The lowest free number is this one: the others below it are open.
        int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) ::close(got);
    }
    return closed;
}

void catchInterrupts(const char* program, bool restartCalls, bool stopAtOnce) {
    g_program = program;
    g_stopAtOnce = stopAtOnce;
    g_haveTerminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &g_terminal) == 0;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = restartCalls ? SA_RESTART : 0;
    sigemptyset(&sa.sa_mask);
    // A signal ignored from the start (nohup, a background job of a script) stays ignored.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

int interruptSignal() { return g_interrupt; }

const char* interruptName(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT (Ctrl-C)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

std::string writeErrorText(int error) {
    std::string t = std::strerror(error);
    struct rlimit r;
    if (error == EFBIG && ::getrlimit(RLIMIT_FSIZE, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        t += " (the file size limit, ulimit -f, is " + std::to_string((unsigned long long)r.rlim_cur) + " bytes)";
    return t;
}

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
        std::string tmpl = target_ + ".part-XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd < 0 && (errno == EACCES || errno == EROFS) && ::access(dirOf(target_).c_str(), W_OK) != 0)
            return fail("its folder " + dirOf(target_) +
                        " is not writable (the output is made there under a temporary name, then renamed)");
        if (fd < 0) return fail(std::strerror(errno));
        temp_ = name.data();
        tempSlot_ = registerTemp(temp_);
        f_ = ::fdopen(fd, "wb");
        if (!f_) {
            int e = errno;
            ::close(fd);
            ::unlink(temp_.c_str());
            temp_.clear();
            unregisterTemp(&tempSlot_);
            return fail(std::strerror(e));
        }
        if (exists) {
            mode_ = unsigned(st.st_mode & 07777);
        } else {
            mode_t m = ::umask(0);
            ::umask(m);
            mode_ = unsigned(0666 & ~m);
        }
        ::fchmod(fd, mode_t(mode_));
    }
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
                            writeErrorText(e ? e : EIO);
        abandon();
        return false;
    };
    bool bad = std::fflush(f_) != 0 || std::ferror(f_);
    int e = errno;
    if (isStdout_) {
        f_ = nullptr;
        return bad ? fail(e) : true;
    }
    if (std::fclose(f_) != 0 && !bad) {
        bad = true;
        e = errno;
    }
    f_ = nullptr;
    if (bad) return fail(e);
    if (!temp_.empty()) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
        temp_.clear();
        unregisterTemp(&tempSlot_);
    }
    return true;
}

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
    unregisterTemp(&tempSlot_);
    isStdout_ = false;
}

} // namespace sim::host

// Host side of every output file the front ends write (qdec's WAV, the codec's WAV, the LCD's
// PNG). Principle: only a regular file is ever replaced, and only once it is complete.
//  - A regular file (or a name that does not exist yet) is written under a temporary name in the
//    same folder and renamed over the name by commit(); a failed or abandoned run leaves the old
//    file as it was and no temporary behind. An existing file keeps its permission bits.
//  - A symbolic link is followed: the file it leads to is the one written (and replaced), the
//    link stays.
//  - Anything else (a character or block device such as /dev/null, a FIFO, a socket) and "-"
//    (standard output) are written in place, never replaced or removed.
//  - An output that is one of the program's inputs (the same file, by device and inode, also
//    through a link) is refused before anything is written.
//  - Temporaries are known to the interrupt handling below: a run ended by a signal leaves none.
// Kept free of the rest of the simulator so that qdec compiles it on its own.
#ifndef SIM_OUTPUT_BOTTOM_H
#define SIM_OUTPUT_BOTTOM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim::host {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // abandons an output that was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens `path` ("-": standard output) for writing. `inputs` are files the output must not be.
    // On failure returns false with one line in *error ("cannot write OUT: reason").
    bool open(const std::string& path, std::string* error, const std::vector<std::string>& inputs = {});
    FILE* file() const { return f_; }
    const std::string& path() const { return path_; }
    // The output can be rewound to its start (a file, also standard output redirected to one); a
    // pipe, a FIFO or a terminal cannot, so a header must be complete when first written.
    bool seekable() const { return seekable_; }
    // Rewinds to where the output began (for a header written again at the end).
    bool rewind();
    // Written in place (standard output, a FIFO, a device): what is written reaches the reader
    // at once, so writers flush after every piece.
    bool inPlace() const { return f_ && temp_.empty(); }
    // Flushes and completes the output: the temporary is renamed over the name. False (with
    // *error) when any write failed; the old file is then left as it was.
    bool commit(std::string* error);
    // Drops the output: the temporary is removed; in-place outputs are closed (standard output
    // is only flushed).
    void abandon();

private:
    std::string path_;   // as given
    std::string target_; // the file written or replaced (links followed)
    std::string temp_;   // temporary beside target_, "" when written in place
    FILE* f_ = nullptr;
    bool isStdout_ = false;
    bool seekable_ = false;
    long long start_ = 0;
    unsigned mode_ = 0;
    int tempSlot_ = -1; // where the interrupt handling knows temp_ (-1: not known there)
};

// True when both paths name the same existing file (device and inode).
bool sameFile(const std::string& a, const std::string& b);

// Standard input, output and error that are closed (<&-, >&-, 2>&-) are opened on /dev/null, so
// that no file the program opens takes their numbers (and gets the messages meant for them).
// Returns the ones that were closed: 1 input, 2 output, 4 error. Call first thing.
unsigned holdStandardDescriptors();

// Interrupts. catchInterrupts(program, restartCalls) takes SIGINT, SIGTERM and SIGHUP and ignores SIGXFSZ (a write
// past the file size limit then fails with EFBIG and ends the output like any failed write). The
// first interrupt is only recorded: interruptSignal() returns it, and the program stops at its
// next step and abandons its outputs, which removes their temporaries and keeps the old files.
// A signal ignored when the program starts (nohup) stays ignored.
// A second interrupt ends the process at once: every temporary still open is removed first
// (the terminal's settings of the start are put back), and the process ends by that signal.
// With restartCalls false a blocked read returns at the first interrupt (EINTR), so that a
// program waiting for its input stops too; a program whose other threads read files asks for
// their calls to be restarted. With stopAtOnce the first interrupt already ends the process (the
// temporaries removed): for a program that does not look at interruptSignal().
void catchInterrupts(const char* program, bool restartCalls, bool stopAtOnce = false);
int interruptSignal(); // 0 while none has come
// "SIGINT (Ctrl-C)", "SIGTERM", "SIGHUP" ...
const char* interruptName(int signal);
// The text of a failed write's errno, with the file size limit when that was the cause.
std::string writeErrorText(int error);

} // namespace sim::host

#endif

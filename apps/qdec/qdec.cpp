/* qdec: decodes one MPEG audio file through the player's own decoder and stream driver and writes
 * what the camera's decoder gives: 16-bit mono PCM at a quarter of the stream's sample rate, as a
 * WAV file (or raw little-endian samples). "-" stands for standard input or output. A regular
 * output file is written under a temporary name beside it and renamed when complete, so a failed
 * run leaves nothing half-written; a device, a FIFO or standard output is written in place. An
 * interrupt (Ctrl-C, SIGTERM, SIGHUP) ends the decoding at the next frame the same way. */
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/common/version.h"
#include "player/decoder/host_simd.h"
#include "player/decoder/mp3dec.h"
#include "apps/common/host_io.h"
#include "apps/common/stream_probe.h"
#include "player/decoder/mpstream.h"
#include "sim/output_bottom.h"

namespace {

const char* const usage_text =
    "usage: qdec [options] IN OUT\n"
    "Decodes the MPEG audio file IN (Layers I, II and III) the way the camera's\n"
    "decoder does and writes OUT: 16-bit mono PCM at a quarter of the stream's\n"
    "sample rate (11025 Hz for a 44.1 kHz stream), before the player's conversion\n"
    "to the codec's rate. IN may be - for standard input, OUT - for standard output\n"
    "(not a terminal; the summary then goes to standard error).\n"
    "\n"
    "options:\n"
    "  -r, --raw          raw 16-bit little-endian samples instead of a WAV file\n"
    "  -q, --quiet        nothing but errors (no progress line, no summary)\n"
    "  --host-simd LEVEL  at most the host's vector level LEVEL: plain, sse2 or avx2\n"
    "                     (default: the best the processor offers; every level\n"
    "                     gives the same samples)\n"
    "  --band HZ          keep nothing above HZ (Layer III; the camera's player\n"
    "                     asks for 5282 Hz, the band its codec plays)\n"
    "  -h, --help         this help\n"
    "  -V, --version      the version\n"
    "Short options combine (-qr); a value follows its option as the next word or\n"
    "after '=' (--host-simd=sse2, --band=5282).\n"
    "\n"
    "A regular OUT is replaced only when the decoding has succeeded; a device, a\n"
    "FIFO or standard output is written in place; OUT may not be IN. Ctrl-C (or\n"
    "SIGTERM, SIGHUP) stops qdec and leaves an old OUT as it was.\n"
    "Exit status: 0 on success, 1 when IN cannot be read or no frame could be\n"
    "decoded, or OUT cannot be written, 2 on a usage error.\n";

/* A mistake in the command line: one line, exit status 2. */
int usage_error(const std::string& msg)
{
    fprintf(stderr, "qdec: %s (see --help)\n", msg.c_str());
    return 2;
}

/* The vector level named `l`, or -1. */
int simd_level(const std::string& l)
{
    for (int level = host_simd::kPlain; level <= host_simd::kAvx2; level++) {
        if (l == host_simd::name(level)) {
            return level;
        }
    }
    return -1;
}

/* Whether the word `a` is the option `name`, alone or with "=value". */
bool is_option(const std::string& a, const char* name)
{
    const size_t k = strlen(name);
    return a.compare(0, k, name) == 0 && (a.size() == k || a[k] == '=');
}

/* The value of option `name` in word `a` (after '=') or in the next word (then *i moves past it);
 * false when there is none. */
bool option_value(const std::string& a, const char* name, int argc, char** argv, int* i, std::string* v)
{
    const size_t k = strlen(name);
    if (a.size() > k) {
        *v = a.substr(k + 1);
        return true;
    }
    if (*i + 1 >= argc) {
        return false;
    }
    *v = argv[++*i];
    return true;
}

int fail(const std::string& msg)
{
    fprintf(stderr, "qdec: %s\n", msg.c_str());
    return 1;
}

} /* namespace */

int main(int argc, char** argv)
{
    /* A closed standard output (>&-) is not the place for samples, nor its number for a file. */
    const bool stdout_closed = sim::host::holdStandardDescriptors() & 2;
    bool raw = false;
    bool quiet = false;
    std::vector<std::string> files;
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (options_done || a == "-" || a.empty() || a[0] != '-') {
            files.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--help") {
            fputs(usage_text, stdout);
            return 0;
        } else if (a == "--version") {
            print_version("qdec");
            return 0;
        } else if (a == "--raw") {
            raw = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (is_option(a, "--host-simd")) {
            std::string l;
            if (!option_value(a, "--host-simd", argc, argv, &i, &l)) {
                return usage_error("--host-simd needs a level: plain, sse2 or avx2");
            }
            int level = simd_level(l);
            if (level < 0) {
                return usage_error("--host-simd takes plain, sse2 or avx2, not '" + l + "'");
            }
            host_simd::limit(level);
        } else if (is_option(a, "--band")) {
            std::string v;
            if (!option_value(a, "--band", argc, argv, &i, &v)) {
                return usage_error("--band needs a frequency in Hz");
            }
            char* end = nullptr;
            const long hz = strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || hz < 1 || hz > 100000) {
                return usage_error("--band takes a frequency from 1 to 100000 Hz, not '" + v + "'");
            }
            audio_decode_band((int)hz);
        } else if (a[1] == '-') {
            return usage_error("unknown option " + a);
        } else {
            /* Short options, one or several in one word (-qr). */
            for (size_t k = 1; k < a.size(); k++) {
                switch (a[k]) {
                case 'h': fputs(usage_text, stdout); return 0;
                case 'V': print_version("qdec"); return 0;
                case 'r': raw = true; break;
                case 'q': quiet = true; break;
                default: return usage_error(std::string("unknown option -") + a[k]);
                }
            }
        }
    }
    if (files.empty()) {
        return usage_error("IN and OUT are missing: qdec [options] IN OUT");
    }
    if (files.size() == 1) {
        return usage_error("OUT is missing after " + files[0] + ": qdec [options] IN OUT (- for standard output)");
    }
    if (files.size() > 2) {
        return usage_error("one IN and one OUT, not " + std::to_string(files.size()) + " files ('" + files[2] + "')");
    }
    if (files[1] == "-") {
        /* Closed (>&-), its number would go to the input opened next. */
        if (stdout_closed) {
            return fail("cannot write to standard output: it is closed");
        }
        if (isatty(STDOUT_FILENO)) {
            return usage_error(std::string("standard output is a terminal, no place for ") +
                               (raw ? "raw samples" : "a WAV") + ": give a file, or | play -");
        }
    }
    const std::string& in_name = files[0];
    const std::string& out_name = files[1];
    const bool in_stdin = in_name == "-";
    const std::string in_shown = in_stdin ? "standard input" : in_name;
    /* With the samples on standard output, the summary goes to standard error. */
    FILE* report = out_name == "-" ? stderr : stdout;

    sim::host::catchInterrupts("qdec", false);
    FILE* in = in_stdin ? stdin : fopen(in_name.c_str(), "rb");
    if (!in) {
        return fail("cannot open " + in_name + ": " + strerror(errno));
    }
    /* The stream driver reads tens of kilobytes at a time into its own buffer: unbuffered, each
     * of its reads is one read of the file straight into that buffer. */
    setvbuf(in, nullptr, _IONBF, 0);
    struct stat st;
    long long in_size = (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) ? (long long)st.st_size : 0;
    auto close_in = [&] {
        if (!in_stdin) {
            fclose(in);
        }
    };

    static unsigned char buffer[60000];
    unsigned char* base = buffer;
    unsigned char* bufptr = buffer;
    int bufbytes = 0;
    hostio::ProbeReader reader;
    reader.file = in;
    mpstream s;
    mpstream_init(&s, &base, &bufptr, &bufbytes, (int)sizeof buffer, hostio::probe_read, &reader);

    auto t0 = std::chrono::steady_clock::now();
    int first = mpstream_start(&s);
    if (first < 0 && !sim::host::interruptSignal()) {
        close_in();
        return fail("cannot read " + in_shown + ": " + strerror(errno));
    }
    if (first == 0) {
        close_in();
        return fail(in_shown + ": " + hostio::nothing_to_play(reader));
    }

    sim::host::OutputFile out;
    std::string error;
    if (!out.open(out_name, &error, {in_name})) {
        close_in();
        return fail(error);
    }
    /* Large writes: a file gets the samples in pieces of a quarter of a megabyte; an output
     * written in place is flushed every 16 frames anyway (below). */
    static char out_buffer[1 << 18];
    setvbuf(out.file(), out_buffer, _IOFBF, sizeof out_buffer);

    unsigned int rate = (unsigned)s.out_rate;
    /* The header goes out with the first samples, so that a run that decodes nothing writes
     * nothing. On an output that cannot be rewound (a pipe) its size says "unknown" the way
     * streaming WAV writers say it (0x7FFFF000 bytes of data); readers then read to the end. */
    bool header_written = raw;
    auto write_header = [&](unsigned data_bytes) {
        std::vector<unsigned char> h = hostio::wav_header(rate, 1, data_bytes ? data_bytes : out.seekable() ? 0u : 0x7FFFF000u);
        fwrite(h.data(), 1, h.size(), out.file());
    };

    bool progress = !quiet && isatty(fileno(stderr));
    auto last_progress = t0;
    bool progress_shown = false;
    unsigned long long data_bytes = 0;
    short pcm[2304];
    int rc = MPSTREAM_END;
    int write_errno = 0;
    /* An interrupt (Ctrl-C, SIGTERM, SIGHUP) ends the decoding at the next frame. */
    while (!sim::host::interruptSignal() && !write_errno) {
        decode_result r;
        rc = mpstream_step(&s, pcm, &r);
        if (rc == MPSTREAM_END || rc == MPSTREAM_ERROR) {
            break;
        }
        if (rc != MPSTREAM_FRAME || r.out_bytes <= 0) {
            continue;
        }
        if (!header_written) {
            write_header(0);
            header_written = true;
        }
        /* The decoder's samples are in the processor's byte order; WAV wants little-endian. */
        const size_t n = (size_t)(r.out_bytes / 2);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (fwrite(pcm, 2, n, out.file()) != n) {
            write_errno = errno;
        }
#else
        unsigned char le[sizeof pcm];
        for (size_t i = 0; i < n; i++) {
            unsigned short v = (unsigned short)pcm[i];
            le[2 * i] = (unsigned char)(v & 0xFF);
            le[2 * i + 1] = (unsigned char)(v >> 8);
        }
        if (fwrite(le, 1, 2 * n, out.file()) != 2 * n) {
            write_errno = errno;
        }
#endif
        data_bytes += 2 * n;
        if (out.inPlace() && (s.frames & 15) == 0) {
            fflush(out.file());
        }
        if (progress && (s.frames & 63) == 0) {
            auto now = std::chrono::steady_clock::now();
            if (now - t0 > std::chrono::seconds(1) && now - last_progress > std::chrono::milliseconds(250)) {
                last_progress = now;
                progress_shown = true;
                if (in_size > 0) {
                    long long consumed = (long long)ftello(in) - bufbytes; /* read minus still buffered */
                    fprintf(stderr, "\rqdec: %s: %3d%%, %d frames", in_shown.c_str(),
                            (int)(100 * (consumed > 0 ? consumed : 0) / in_size), s.frames);
                } else {
                    fprintf(stderr, "\rqdec: %s: %d frames", in_shown.c_str(), s.frames);
                }
            }
        }
    }
    if (progress_shown) {
        fputc('\n', stderr);
    }
    const double decoded_seconds = rate ? (double)(data_bytes / 2) / rate : 0.0;
    if (int sig = sim::host::interruptSignal()) {
        /* Stopped by a signal: a temporary is removed (the old OUT stays), an output written
         * in place ends where the samples stopped. */
        const bool in_place = out.inPlace();
        out.abandon();
        close_in();
        char at[96];
        snprintf(at, sizeof at, "after %d frames (%.2f s of audio)", s.frames, decoded_seconds);
        if (in_place) {
            fprintf(stderr, "qdec: stopped by %s %s; %s ends there\n", sim::host::interruptName(sig), at,
                    out_name == "-" ? "standard output" : out_name.c_str());
        } else {
            fprintf(stderr, "qdec: stopped by %s %s; %s not written (an old file of that name is kept)\n",
                    sim::host::interruptName(sig), at, out_name.c_str());
        }
        fflush(stderr);
        signal(sig, SIG_DFL);
        raise(sig);
        return 128 + sig;
    }
    if (write_errno) {
        out.abandon();
        close_in();
        char at[96];
        snprintf(at, sizeof at, " (stopped after %.2f s of audio)", decoded_seconds);
        return fail("cannot write " + (out_name == "-" ? std::string("to standard output") : out_name) + ": " +
                    sim::host::writeErrorText(write_errno) + at);
    }
    bool read_error = (rc == MPSTREAM_ERROR);
    close_in();
    if (read_error) {
        return fail("read error in " + in_shown);
    }
    if (data_bytes == 0) {
        return fail(in_shown + ": no frame could be decoded, nothing written");
    }
    if (!raw && out.seekable()) {
        if (data_bytes > 0xFFFFFFFFull - 36) {
            return fail(out_name + ": output too large for a WAV file");
        }
        if (out.rewind()) {
            write_header((unsigned)data_bytes);
        }
    }
    if (!out.commit(&error)) {
        return fail(error);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!quiet) {
        char format[96];
        mpstream_format(&s, format, (int)sizeof format);
        double audio = rate ? (double)(data_bytes / 2) / rate : 0.0;
        fprintf(report, "%s: %s -> %u Hz mono, %s\n", in_shown.c_str(), format, rate, raw ? "raw PCM" : "WAV");
        fprintf(report, "%d frames decoded, %.2f s of audio, in %.3f s", s.frames, audio, secs);
        if (s.resyncs > 0) {
            fprintf(report, "; %d damaged or foreign frames skipped (%u bytes)", s.resyncs, s.resync_bytes);
        }
        fprintf(report, "\n");
    }
    return 0;
}

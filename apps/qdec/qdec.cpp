/* qdec: decodes one MPEG audio file through the player's own decoder and stream driver and writes
 * what the camera's decoder gives: 16-bit mono PCM at a quarter of the stream's sample rate, as a
 * WAV file (or raw little-endian samples). "-" stands for standard input or output. A regular
 * output file is written under a temporary name beside it and renamed when complete, so a failed
 * run leaves nothing half-written; a device, a FIFO or standard output is written in place. */
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "apps/common/version.h"
#include "player/decoder/host_simd.h"
#include "player/decoder/mp3dec.h"
#include "apps/common/host_io.h"
#include "player/decoder/mpstream.h"
#include "sim/output_bottom.h"

namespace {

const char* const usage_text =
    "usage: qdec [options] IN OUT\n"
    "Decodes the MPEG audio file IN (Layers I, II and III as the player supports them) the way the\n"
    "camera's decoder does and writes OUT: 16-bit mono PCM at a quarter of the stream's sample rate\n"
    "(11025 Hz for a 44.1 kHz stream), before the player's conversion to the codec's rate.\n"
    "IN may be - for standard input, OUT - for standard output (the summary then goes to stderr).\n"
    "\n"
    "options:\n"
    "  -r, --raw      write raw 16-bit little-endian samples instead of a WAV file\n"
    "  -q, --quiet    print nothing but errors (no progress line, no summary)\n"
    "  --host-simd=L  use at most the host's vector level L: plain, sse2 or avx2 (default: the\n"
    "                 best the processor offers; every level gives the same samples)\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "A regular OUT is replaced only when the decoding has succeeded; a device, a FIFO or standard\n"
    "output is written in place; OUT may not be IN.\n"
    "Exit status: 0 on success, 1 when IN cannot be read or no frame could be decoded, or OUT\n"
    "cannot be written, 2 on a usage error.\n";

int fail(const std::string& msg)
{
    fprintf(stderr, "qdec: %s\n", msg.c_str());
    return 1;
}

} /* namespace */

int main(int argc, char** argv)
{
    bool raw = false;
    bool quiet = false;
    std::vector<std::string> files;
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (!options_done && (a == "-h" || a == "--help")) {
            fputs(usage_text, stdout);
            return 0;
        } else if (!options_done && (a == "-V" || a == "--version")) {
            print_version("qdec");
            return 0;
        } else if (!options_done && (a == "-r" || a == "--raw")) {
            raw = true;
        } else if (!options_done && (a == "-q" || a == "--quiet")) {
            quiet = true;
        } else if (!options_done && a.rfind("--host-simd=", 0) == 0) {
            const std::string l = a.substr(12);
            int level = host_simd::kPlain;
            while (level <= host_simd::kAvx2 && l != host_simd::name(level)) {
                level++;
            }
            if (level > host_simd::kAvx2) {
                fprintf(stderr, "qdec: --host-simd takes plain, sse2 or avx2, not '%s'\n", l.c_str());
                return 2;
            }
            host_simd::limit(level);
        } else if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            fprintf(stderr, "qdec: unknown option %s\n%s", a.c_str(), usage_text);
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        fputs(usage_text, stderr);
        return 2;
    }
    const std::string& in_name = files[0];
    const std::string& out_name = files[1];
    const bool in_stdin = in_name == "-";
    const std::string in_shown = in_stdin ? "standard input" : in_name;
    /* With the samples on standard output, the summary goes to standard error. */
    FILE* report = out_name == "-" ? stderr : stdout;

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
    mpstream s;
    mpstream_init(&s, &base, &bufptr, &bufbytes, (int)sizeof buffer, hostio::file_read, in);

    auto t0 = std::chrono::steady_clock::now();
    int first = mpstream_start(&s);
    if (first < 0) {
        close_in();
        return fail("cannot read " + in_shown + ": " + strerror(errno));
    }
    if (first == 0) {
        close_in();
        return fail(in_shown + ": no MPEG audio frame header that the decoder can play");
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
    int rc;
    for (;;) {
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
        fwrite(pcm, 2, n, out.file());
#else
        unsigned char le[sizeof pcm];
        for (size_t i = 0; i < n; i++) {
            unsigned short v = (unsigned short)pcm[i];
            le[2 * i] = (unsigned char)(v & 0xFF);
            le[2 * i + 1] = (unsigned char)(v >> 8);
        }
        fwrite(le, 1, 2 * n, out.file());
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

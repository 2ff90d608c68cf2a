/* qdec: decodes one MPEG audio file through the player's own decoder and stream driver and writes
 * what the camera would play: 16-bit mono PCM at a quarter of the stream's sample rate, as a WAV
 * file (or raw little-endian samples). The output is written to a temporary name beside OUT and
 * renamed when complete, so a failed run leaves nothing half-written. */
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "player/decoder/mp3dec.h"
#include "apps/common/host_io.h"
#include "player/decoder/mpstream.h"

namespace {

const char* const usage_text =
    "usage: qdec [options] IN OUT\n"
    "Decodes the MPEG audio file IN (Layers I, II and III as the player supports them) the way the\n"
    "camera's player does and writes OUT: 16-bit mono PCM at a quarter of the stream's sample rate.\n"
    "\n"
    "options:\n"
    "  -r, --raw    write raw 16-bit little-endian samples instead of a WAV file\n"
    "  -q, --quiet  print nothing but errors (no progress line, no summary)\n"
    "  -h, --help   show this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when IN cannot be read or holds no playable frame, or OUT cannot\n"
    "be written, 2 on a usage error.\n";

const char* mode_name(int mode)
{
    static const char* const names[4] = {"stereo", "joint stereo", "dual channel", "mono"};
    return names[mode & 3];
}

const char* version_name(const frame_header& h)
{
    if (h.sync_kind == 2) {
        return "MPEG-2.5";
    }
    return h.id ? "MPEG-1" : "MPEG-2";
}

struct Output {
    std::string final_name;
    std::string temp_name;
    FILE* f = nullptr;

    ~Output()
    {
        if (f) {
            fclose(f);
            unlink(temp_name.c_str());
        }
    }
};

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
        } else if (!options_done && (a == "-r" || a == "--raw")) {
            raw = true;
        } else if (!options_done && (a == "-q" || a == "--quiet")) {
            quiet = true;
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

    FILE* in = fopen(in_name.c_str(), "rb");
    if (!in) {
        return fail("cannot open " + in_name + ": " + strerror(errno));
    }
    struct stat st;
    long long in_size = (fstat(fileno(in), &st) == 0) ? (long long)st.st_size : 0;

    static unsigned char buffer[60000];
    unsigned char* base = buffer;
    unsigned char* bufptr = buffer;
    int bufbytes = 0;
    mpstream s;
    mpstream_init(&s, &base, &bufptr, &bufbytes, (int)sizeof buffer, hostio::file_read, in);

    auto t0 = std::chrono::steady_clock::now();
    int first = mpstream_start(&s);
    if (first < 0) {
        fclose(in);
        return fail("cannot read " + in_name + ": " + strerror(errno));
    }
    if (first == 0) {
        fclose(in);
        return fail(in_name + ": no MPEG audio frame header that the decoder can play");
    }

    Output out;
    out.final_name = out_name;
    out.temp_name = out_name + ".qdec-XXXXXX";
    std::vector<char> tmpl(out.temp_name.begin(), out.temp_name.end());
    tmpl.push_back('\0');
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        fclose(in);
        return fail("cannot write " + out_name + ": " + strerror(errno));
    }
    out.temp_name = tmpl.data();
    out.f = fdopen(fd, "wb");
    if (!out.f) {
        close(fd);
        unlink(out.temp_name.c_str());
        fclose(in);
        return fail("cannot write " + out_name + ": " + strerror(errno));
    }
    fchmod(fd, 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }());

    unsigned int rate = (unsigned)s.out_rate;
    if (!raw) {
        std::vector<unsigned char> h = hostio::wav_header(rate, 1, 0);
        fwrite(h.data(), 1, h.size(), out.f);
    }

    bool progress = !quiet && isatty(fileno(stderr));
    auto last_progress = t0;
    bool progress_shown = false;
    unsigned long long data_bytes = 0;
    short pcm[2304];
    std::vector<unsigned char> le;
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
        /* The decoder's samples are in the processor's byte order; WAV wants little-endian. */
        int n = r.out_bytes / 2;
        le.resize((size_t)n * 2);
        for (int i = 0; i < n; i++) {
            unsigned short v = (unsigned short)pcm[i];
            le[2 * i] = (unsigned char)(v & 0xFF);
            le[2 * i + 1] = (unsigned char)(v >> 8);
        }
        fwrite(le.data(), 1, le.size(), out.f);
        data_bytes += le.size();
        if (progress && (s.frames & 63) == 0) {
            auto now = std::chrono::steady_clock::now();
            if (now - t0 > std::chrono::seconds(1) && now - last_progress > std::chrono::milliseconds(250)) {
                last_progress = now;
                progress_shown = true;
                long long consumed = (long long)ftell(in) - bufbytes; /* read minus still buffered */
                fprintf(stderr, "\rqdec: %s: %3d%%, %d frames", in_name.c_str(),
                        in_size > 0 ? (int)(100 * (consumed > 0 ? consumed : 0) / in_size) : 0, s.frames);
            }
        }
    }
    if (progress_shown) {
        fputc('\n', stderr);
    }
    bool read_error = (rc == MPSTREAM_ERROR);
    fclose(in);
    if (read_error) {
        return fail("read error in " + in_name);
    }
    if (!raw) {
        if (data_bytes > 0xFFFFFFFFull - 36) {
            return fail(out_name + ": output too large for a WAV file");
        }
        std::vector<unsigned char> h = hostio::wav_header(rate, 1, (unsigned)data_bytes);
        if (fseek(out.f, 0, SEEK_SET) == 0) {
            fwrite(h.data(), 1, h.size(), out.f);
        }
    }
    if (fflush(out.f) != 0 || ferror(out.f)) {
        return fail("cannot write " + out_name + ": " + strerror(errno));
    }
    int cerr = fclose(out.f);
    out.f = nullptr;
    if (cerr != 0 || rename(out.temp_name.c_str(), out.final_name.c_str()) != 0) {
        int e = errno;
        unlink(out.temp_name.c_str());
        return fail("cannot write " + out_name + ": " + strerror(e));
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!quiet) {
        const frame_header& h = s.header;
        static const char* const layers[4] = {"?", "III", "II", "I"};
        double audio = rate ? (double)(data_bytes / 2) / rate : 0.0;
        printf("%s: %s Layer %s, %d Hz, %d kbit/s, %s -> %u Hz mono, %s\n", in_name.c_str(),
               version_name(h), layers[h.layer_code & 3], sr_table[h.id][h.samplerate_index] >> (h.sync_kind == 2),
               s.bitrate / 1000, mode_name(h.mode), rate, raw ? "raw PCM" : "WAV");
        printf("%d frames decoded, %.2f s of audio, in %.3f s", s.frames, audio, secs);
        if (s.resyncs > 0) {
            printf("; %d damaged or foreign frames skipped (%u bytes)", s.resyncs, s.resync_bytes);
        }
        printf("\n");
    }
    return 0;
}

// The instruction-count harness of the target build: decodes one MPEG audio file through the
// decoder's target objects (-mcpu=860, software floating point, exactly as they go into
// player.o), driven frame by frame the way the playback task drives it, so that qemu-ppc can
// count what the camera's processor would execute (bench/target_cost.sh, insn_count).
//
// The harness itself is an ordinary PowerPC Linux program with hardware floating point: it only
// passes pointers and integers to the decoder, whose float work all runs through the
// software floating-point routines (target/softfp.o). The empty functions bench_phase_* mark,
// for the counter, where set-up ends and the steady-state decoding begins and ends; around each
// frame's rate conversion (every stream goes through the playback task's converter to the codec's
// 11025 Hz, frame by frame into 4096-sample blocks, as the playback task does: at 44.1 kHz the
// band-edge low-pass) and the converter's tail at the end the phase is "convert".
//
// Usage: decode_bench IN.mp3 [OUT.pcm]   OUT receives the PCM as 16-bit little-endian samples.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/decoder/mp3dec.h"
#include "apps/common/version.h"
#include "tests/support/programs.h"
#include "player/playback/rate_convert.h"

// Stack high water of the decoding: the stack below the harness's frame is filled with a pattern
// before the frame loop; afterwards the deepest word that no longer holds it shows how far the
// decoder's calls (the software floating-point routines included) went down from there.
namespace {
constexpr unsigned kPaintBytes = 96 * 1024;
constexpr unsigned kPattern = 0x5AA5C33Cu;
volatile unsigned* paint_low;
volatile unsigned* paint_high;
volatile unsigned* paint_top; // the caller's stack level

__attribute__((noinline)) void paint_stack()
{
    volatile unsigned* here = static_cast<volatile unsigned*>(__builtin_frame_address(0));
    paint_top = here;
    paint_high = here - 64; // below this function's own frame
    paint_low = paint_high - kPaintBytes / 4;
    for (volatile unsigned* p = paint_low; p < paint_high; ++p)
        *p = kPattern;
}

__attribute__((noinline)) unsigned stack_used()
{
    volatile unsigned* p = paint_low;
    while (p < paint_high && *p == kPattern)
        ++p;
    return static_cast<unsigned>(paint_top - p) * 4;
}
} // namespace

extern "C" {
__attribute__((noinline)) void bench_phase_init() { asm volatile(""); }
__attribute__((noinline)) void bench_phase_decode() { asm volatile(""); }
__attribute__((noinline)) void bench_phase_done() { asm volatile(""); }
__attribute__((noinline)) void bench_phase_convert() { asm volatile(""); }
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        print_version("decode_bench");
        return 0;
    }
    if (argc < 2 || argc > 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: decode_bench IN.mp3 [OUT.pcm]\n");
        return argc == 2 ? 0 : 2;
    }
    std::vector<unsigned char> file;
    if (!testkit::read_file(argv[1], &file)) {
        std::fprintf(stderr, "decode_bench: cannot read %s\n", argv[1]);
        return 1;
    }
    size_t size = file.size();
    file.resize(size + 8, 0); // the bit readers may look a few bytes past the last frame

    bench_phase_init();
    frame_header h;
    int bitrate = 0, skip = 0;
    unsigned n = size > 60000 ? 60000u : static_cast<unsigned>(size);
    int frame_bytes = head_info3(file.data(), n, &h, &bitrate, &skip);
    if (frame_bytes <= 0) {
        std::fprintf(stderr, "decode_bench: %s: no MPEG audio frame header\n", argv[1]);
        return 1;
    }
    if (!audio_decode_init(&h, frame_bytes)) {
        std::fprintf(stderr, "decode_bench: %s: the decoder refuses the first header\n", argv[1]);
        return 1;
    }
    decoder_info info;
    audio_decode_info(&info);

    // Samples per frame of the stream and its sample rate, from the first header.
    int spf = h.layer_code == 3 ? 384 : (h.layer_code == 1 && h.id == 0) ? 576 : 1152;
    int rate = sr_table[h.id][h.samplerate_index];
    if (h.sync_kind == 2)
        rate /= 2;
    // the band the player asks for, which Layer III cuts in its spectrum
    const int band = rateconv_band(static_cast<uint32_t>(rate));
    audio_decode_band(band);
    static rate_converter conv;
    rateconv_init(&conv, static_cast<uint32_t>(rate), band > 0 && h.layer_code == 1 /* Layer III */);
    const bool converting = rateconv_active(&conv) != 0;
    static short block[4096];
    int fill = 0;
    long converted = 0;

    static short pcm[1152];
    std::vector<short> out;
    if (argc == 3)
        out.reserve((size / static_cast<size_t>(frame_bytes) + 2) * 1152);
    paint_stack();
    bench_phase_decode();
    size_t pos = static_cast<size_t>(skip);
    long frames = 0;
    while (pos + static_cast<size_t>(frame_bytes) <= size) {
        decode_result r = audio_decode(file.data() + pos, pcm);
        if (r.in_bytes <= 0)
            break;
        pos += static_cast<size_t>(r.in_bytes);
        ++frames;
        if (argc == 3)
            out.insert(out.end(), pcm, pcm + r.out_bytes / 2);
        if (converting) {
            bench_phase_convert();
            const short* in = pcm;
            int left = r.out_bytes / 2;
            while (left > 0) {
                int used = 0;
                fill += rateconv_run(&conv, in, left, block + fill, 4096 - fill, &used);
                in += used;
                left -= used;
                if (fill == 4096) {
                    converted += fill;
                    fill = 0;
                }
            }
            bench_phase_decode();
        }
    }
    if (converting) {
        bench_phase_convert();
        for (;;) {
            fill += rateconv_finish(&conv, block + fill, 4096 - fill);
            if (fill < 4096)
                break;
            converted += fill;
            fill = 0;
        }
        converted += fill;
        bench_phase_decode();
    }
    bench_phase_done();
    unsigned stack = stack_used();

    std::printf("frames=%ld samples_per_frame=%d stream_rate=%d output_rate=%d bitrate=%d "
                "stack=%u codec_samples=%ld\n",
                frames, spf, rate, info.sample_rate, bitrate, stack, converted);
    if (argc == 3) {
        FILE* o = std::fopen(argv[2], "wb");
        if (!o) {
            std::fprintf(stderr, "decode_bench: cannot write %s\n", argv[2]);
            return 1;
        }
        for (short s : out) {
            unsigned v = static_cast<unsigned short>(s);
            unsigned char le[2] = {static_cast<unsigned char>(v & 0xFF),
                                   static_cast<unsigned char>(v >> 8)};
            std::fwrite(le, 1, 2, o);
        }
        if (std::fclose(o) != 0) {
            std::fprintf(stderr, "decode_bench: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}

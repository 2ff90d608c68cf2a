// Fuzz target: one layer's frame decoder, driven through audio_decode_init and audio_decode
// frame by frame as the playback task drives them. Built once per layer (FUZZ_LAYER_CODE 3:
// Layer I, 2: Layer II, 1: Layer III): the layer code of the first sync found in the input is
// set to this layer, so that every mutation reaches it.
//
// The input is the bit stream, in a block of exactly its size. A frame is decoded only while its
// whole reading window lies inside the input: for Layers I and II the longest frame of the
// layers (or the free-format length given to the initialisation when that is longer: each frame
// takes its own length from its bit rate), the padding slot and 4 bytes of slack; for Layer III
// the largest Layer III
// frame (or the first frame's length when that is longer) and 8 bytes. That is the contract the
// stream driver keeps; a read beyond it is a finding.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "fuzz/mp3_seeds.h"
#include "player/decoder/cup.h"
#include "player/decoder/mp3dec.h"

#ifndef FUZZ_LAYER_CODE
#error "FUZZ_LAYER_CODE selects the layer"
#endif

namespace {
constexpr int kLayer = FUZZ_LAYER_CODE;
constexpr int kMaxPcmBytes = 576; // one frame's PCM at most
constexpr int kMaxSteps = 400;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(size));
    std::memcpy(buf, data, size);
    for (size_t i = 0; i + 1 < size; ++i) {
        if (buf[i] == 0xFF && ((buf[i + 1] & 0xF0) == 0xF0 || (buf[i + 1] & 0xF0) == 0xE0)) {
            buf[i + 1] = uint8_t((buf[i + 1] & ~0x06) | (kLayer << 1));
            break;
        }
    }
    frame_header h{};
    int br = 0, skip = 0;
    int n = head_info3(buf, unsigned(size), &h, &br, &skip);
    short* pcm = static_cast<short*>(std::malloc(kMaxPcmBytes));
    if (n > 0 && h.layer_code == kLayer && audio_decode_init(&h, n)) {
        decoder_info info;
        audio_decode_info(&info);
        fuzz::check(info.channels == 1 && info.bits == 16, "mono 16-bit output");
        const int window = kLayer == 1 ? std::max(n, 1440) + 8
                                       : std::max(n, int(L12_MAX_FRAME_BYTES)) + (kLayer == 3 ? 4 : 1) + 4;
        unsigned char* p = buf + skip;
        long left = long(size) - skip;
        for (int step = 0; step < kMaxSteps && left >= window; ++step) {
            decode_result r = audio_decode(p, pcm);
            fuzz::check(r.out_bytes >= 0 && r.out_bytes <= kMaxPcmBytes, "PCM of one frame fits 576 bytes");
            if (r.in_bytes <= 0) break; // refused: the playback task would offer it again
            fuzz::check(r.in_bytes <= window, "a frame consumes no more than its reading window");
            fuzz::counter_name = "frames decoded";
            if (r.out_bytes > 0) ++fuzz::counter;
            p += r.in_bytes;
            left -= r.in_bytes;
        }
    }
    std::free(pcm);
    std::free(buf);
    return 0;
}

namespace fuzz {
const Target& target() {
    static const Target t{kLayer == 3 ? "fuzz_layer1" : kLayer == 2 ? "fuzz_layer2" : "fuzz_layer3", 6000,
                          {".bit", ".mp3", ".mp2", ".mp1"}, mp3_seeds, mp3_tokens()};
    return t;
}
} // namespace fuzz

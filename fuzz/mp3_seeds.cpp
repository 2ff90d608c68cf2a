// Built-in MPEG audio seeds (see mp3_seeds.h). The frame bodies are zeros (every allocation 0,
// no main data: a valid silent frame) or bytes of a fixed generator (a damaged frame).
#include "fuzz/mp3_seeds.h"

#include "player/decoder/mp3dec.h"

namespace fuzz {
namespace {

Bytes header(int sync_e, int id, int layer, int prot, int bri, int sri, int pad, int mode, int ext) {
    return {0xFF, uint8_t((sync_e ? 0xE0 : 0xF0) | (id << 3) | (layer << 1) | prot),
            uint8_t((bri << 4) | (sri << 2) | (pad << 1)), uint8_t((mode << 6) | (ext << 4))};
}

// A stream of `frames` frames with one header; noisy bodies come from a fixed generator.
Bytes stream(int sync_e, int id, int layer, int prot, int bri, int sri, int mode, int ext, int frames,
             bool noisy, uint32_t& state) {
    Bytes out;
    for (int f = 0; f < frames; ++f) {
        int pad = f & 1;
        Bytes h = header(sync_e, id, layer, prot, bri, sri, pad, mode, ext);
        frame_header fh;
        int len = head_info(h.data(), 4, &fh);
        if (len <= 0) return out;
        len += pad * (layer == 3 ? 4 : 1);
        Bytes fr(size_t(len), 0);
        std::copy(h.begin(), h.end(), fr.begin());
        if (noisy) {
            for (size_t i = 4; i < fr.size(); ++i) {
                state = state * 1103515245u + 12345u;
                fr[i] = uint8_t(state >> 24);
            }
        }
        out.insert(out.end(), fr.begin(), fr.end());
    }
    return out;
}

} // namespace

void mp3_seeds(std::vector<Bytes>& out) {
    uint32_t state = 7;
    struct Row { int sync_e, id, layer, bri, sri; };
    const Row rows[] = {
        {0, 1, 3, 4, 0}, {0, 1, 3, 14, 1}, {0, 0, 3, 8, 2},            // Layer I
        {0, 1, 2, 8, 0}, {0, 1, 2, 1, 2}, {0, 1, 2, 14, 1}, {0, 0, 2, 8, 0}, // Layer II
        {0, 1, 1, 9, 0}, {0, 1, 1, 14, 2}, {0, 0, 1, 8, 1}, {1, 0, 1, 1, 2}, {1, 0, 1, 14, 0}, // III
    };
    for (const Row& r : rows) {
        for (int mode = 0; mode < 4; ++mode) {
            int prot = mode & 1;
            out.push_back(stream(r.sync_e, r.id, r.layer, prot, r.bri, r.sri, mode, mode == 1 ? 2 : 0, 3,
                                 false, state));
            out.push_back(stream(r.sync_e, r.id, r.layer, prot, r.bri, r.sri, mode, 3, 4, true, state));
        }
    }
    // Free format: the same header every 400 bytes (Layer II and III) or 384 (Layer I).
    for (int layer = 1; layer <= 3; ++layer) {
        Bytes s;
        int len = layer == 3 ? 384 : 400;
        for (int f = 0; f < 6; ++f) {
            Bytes fr(size_t(len), 0);
            Bytes h = header(0, 1, layer, 1, 0, 0, 0, 3, 0);
            std::copy(h.begin(), h.end(), fr.begin());
            s.insert(s.end(), fr.begin(), fr.end());
        }
        out.push_back(s);
    }
    // A tag with a false sync inside, then frames.
    Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    for (int i = 0; i < 20; ++i) tagged.push_back(i == 5 ? 0xFF : (i == 6 ? 0xFB : 0));
    Bytes body = stream(0, 1, 1, 1, 9, 0, 0, 0, 3, true, state);
    tagged.insert(tagged.end(), body.begin(), body.end());
    out.push_back(tagged);
    // Leading garbage before the first frame.
    Bytes junk(100, 0x55);
    Bytes l2 = stream(0, 1, 2, 1, 8, 0, 3, 0, 3, false, state);
    junk.insert(junk.end(), l2.begin(), l2.end());
    out.push_back(junk);
}

std::vector<Bytes> mp3_tokens() {
    return {{0xFF, 0xFB}, {0xFF, 0xFA}, {0xFF, 0xF3}, {0xFF, 0xE3}, {0xFF, 0xFD}, {0xFF, 0xFC},
            {0xFF, 0xFF}, {0xFF, 0xF5}, text("ID3"), text("Xing"), text("Info"), text("TAG"),
            {0xFF, 0xFB, 0x90, 0x64}, {0xFF, 0xFD, 0x84, 0xC0}, {0xFF, 0xF3, 0x00, 0x00}};
}

} // namespace fuzz

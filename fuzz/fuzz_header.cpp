// Fuzz target: the frame-header search and parse (head_info3, and head_info/head_info2 at the
// start of the input), as the playback task calls it on the start of its bit-stream buffer.
#include "fuzz/fuzz_target.h"
#include "fuzz/mp3_seeds.h"
#include "player/decoder/mhead.h"
#include "player/decoder/mp3dec.h"

// The searching parser's answers are tested against one another and against the bytes they point
// at. The two parsers that read at offset 0 then have to return the same length for the same
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* buf = const_cast<unsigned char*>(data);
    frame_header h{};
    // -7 marks a value the call left untouched, which the branch without a header accepts beside
    // 0.
    int br = -7, skip = -7;
    int n = head_info3(buf, unsigned(size), &h, &br, &skip);
    if (n != 0) {
        // Must stay ahead of the checks that index buf at skip: it proves that skip and the byte
        // after it lie inside the input.
        fuzz::check(skip >= 0 && size_t(skip) + 1 < size, "skip count inside the buffer");
        fuzz::check(h.sync_kind == 1 || h.sync_kind == 2, "a found header has a sync kind");
        fuzz::check(h.layer_code >= 1 && h.layer_code <= 3, "a found header has a layer");
        fuzz::check(buf[skip] == 0xFF, "the header starts with 0xFF");
        fuzz::check(h.bitrate_index != 15 && h.samplerate_index != 3, "no forbidden or reserved index");
        fuzz::check(h.sync_kind == 1 || (h.id == 0 && h.layer_code == 1), "MPEG-2.5 only with Layer III");
        fuzz::check(head_follows(buf + skip, int(size) - skip, &h, n, 1) == 1,
                    "a found header is followed by another of its stream or ends the input");
    } else {
        fuzz::check(br == -7 || br == 0, "no bit rate without a header");
    }
    if (size >= 4) {
        frame_header h2{};
        int m = head_info(buf, unsigned(size), &h2);
        int br2 = -7;
        fuzz::check(head_info2(buf, unsigned(size), &h2, &br2) == m, "head_info2 agrees with head_info");
        // Stricter than after the search: head_info2 has to store 0 itself, since an untouched -7
        // fails here.
        fuzz::check(m != 0 || br2 == 0, "no bit rate without a length");
    }
    return 0;
}

namespace fuzz {
const Target& target() {
    static const Target t{"fuzz_header", 12000, {".bit", ".mp3", ".mp2", ".mp1"}, mp3_seeds, mp3_tokens()};
    return t;
}
} // namespace fuzz

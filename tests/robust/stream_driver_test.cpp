// Regression tests for faults the fuzz targets found in the decoder's stream driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/decoder/mpstream.h"
#include "tests/support/stream_decode.h"

namespace {

struct Mem {
    std::vector<unsigned char> bytes;
};

// An MPEG-1 Layer III frame, single channel, no CRC, 44.1 kHz, at the given bit-rate index, with
// an empty body (no main data: a silent frame).
std::vector<unsigned char> Frame(int bitrateIndex, size_t length) {
    std::vector<unsigned char> f(length, 0);
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = (unsigned char)(bitrateIndex << 4);
    f[3] = 0xC0;
    return f;
}

// The driver run as the playback task runs it, on a buffer of the smallest size that holds
// older bytes everywhere (0xA5), the counter of unconsumed bytes checked after every step.
struct Played {
    testkit::StreamRun run;
    int frames = 0;
    int bytes_left = 0; // the counter of unconsumed bytes after the last step
};
Played Play(const Mem& m, int lowest_bytes, int in_bytes = 0) {
    Played out;
    testkit::MemReader reader{m.bytes.data(), m.bytes.size()};
    testkit::StreamOptions opt;
    opt.buffer_bytes = MPSTREAM_MIN_BUFFER;
    opt.fill = 0xA5;
    opt.max_steps = 1000;
    opt.on_step = [&](int rc, const decode_result& r, const testkit::StreamState& st) {
        EXPECT_GE(st.bytes, lowest_bytes);
        if (rc == MPSTREAM_FRAME) {
            out.frames++;
            if (in_bytes) {
                EXPECT_EQ(r.in_bytes, in_bytes) << "every frame decoded is one of the stream's";
            }
        }
        out.bytes_left = st.bytes;
        return true;
    };
    out.run = testkit::decode_stream(testkit::mem_read, &reader, opt);
    return out;
}

// A Layer III frame may be longer than the first one (its own bit rate). At the end of the file
// such a frame cut short was decoded from the older bytes still in the buffer, and the driver's
// count of unconsumed bytes went below zero. Now it ends the file, undecoded.
TEST(StreamDriver, LastLayerIIIFrameLongerThanTheFirstAndCutShortEndsTheFile) {
    Mem m;
    // 20 frames at 32 kbit/s (104 bytes), then one at 320 kbit/s (1044 bytes) cut after 300.
    for (int i = 0; i < 20; i++) {
        auto f = Frame(1, 104);
        m.bytes.insert(m.bytes.end(), f.begin(), f.end());
    }
    auto big = Frame(14, 1044);
    m.bytes.insert(m.bytes.end(), big.begin(), big.begin() + 300);

    const Played p = Play(m, 0);
    ASSERT_EQ(p.run.start, 104);
    EXPECT_EQ(p.run.last, MPSTREAM_END);
    EXPECT_EQ(p.frames, 20) << "the whole frames, not the one cut short";
    EXPECT_EQ(p.bytes_left, 300) << "the cut frame's bytes are left, unconsumed";
}

// A header with the free-format bit-rate index in a stream of table bit rates is not one of the
// stream's frames: it was decoded with the length of an earlier frame, also at the end of the
// file, past the bytes that are there. Now the driver drops it like any other foreign header.
TEST(StreamDriver, FreeFormatHeaderInsideATableRateStreamIsNotDecoded) {
    for (size_t tail : {size_t(60), size_t(400)}) {
        SCOPED_TRACE(tail);
        Mem m;
        for (int i = 0; i < 20; i++) {
            auto f = Frame(1, 104);
            m.bytes.insert(m.bytes.end(), f.begin(), f.end());
        }
        auto odd = Frame(0, tail); // bit-rate index 0, then zeros to the end of the file
        m.bytes.insert(m.bytes.end(), odd.begin(), odd.end());

        const Played p = Play(m, -1); // at most the padding slot past the data
        ASSERT_EQ(p.run.start, 104);
        EXPECT_EQ(p.run.last, MPSTREAM_END);
        EXPECT_EQ(p.frames, 20) << "the table-rate frames only";
    }
}

// A header with a table bit rate inside a free-format Layer III stream set the decoder's frame
// length, and every free-format frame after it was then read with that length, past the end of
// the data at the end of the file. Now such a header is dropped like any other foreign one.
TEST(StreamDriver, TableRateHeaderInsideAFreeFormatStreamIsNotDecoded) {
    Mem m;
    auto add = [&m](const std::vector<unsigned char>& f) { m.bytes.insert(m.bytes.end(), f.begin(), f.end()); };
    for (int i = 0; i < 25; i++) add(Frame(0, 400)); // past the first buffer: the length search sees only these
    add(Frame(14, 1044)); // 320 kbit/s
    for (int i = 0; i < 3; i++) add(Frame(0, 400));

    const Played p = Play(m, -1, 400); // at most the padding slot past the data
    ASSERT_EQ(p.run.start, 400);
    EXPECT_EQ(p.run.last, MPSTREAM_END);
    EXPECT_GE(p.frames, 25);
}

} // namespace

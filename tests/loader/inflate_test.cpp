// The loader's compressed-data format and its decoder inflate(): the method byte, the check
// bytes for odd and even lengths, zlib's own checks, streams cut short, the output bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "loader/kivod.h"
#include "tests/loader/zblock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

Bytes sample_data(size_t n, uint32_t seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i % 7 == 0 ? rng() : i / 3);
    return b;
}

// Runs inflate into an area of exactly `area` bytes followed by guard bytes; returns the result.
struct Outcome {
    int result;
    Bytes out;
    bool guard_intact;
};
Outcome run(const Bytes& block, size_t area, int n = -1) {
    Bytes dst(area + 64, 0xA5);
    const int r = inflate(block.data(), dst.data(), n < 0 ? static_cast<int>(block.size()) : n);
    bool guard = true;
    for (size_t i = area; i < dst.size(); ++i) guard = guard && dst[i] == 0xA5;
    dst.resize(area);
    return {r, dst, guard};
}

class InflateTest : public ::testing::Test {
protected:
    void SetUp() override { inflateCksum = 1; }
    void TearDown() override { inflateCksum = 1; }
};

TEST_F(InflateTest, CheckBytesOfOddAndEvenBlocksSumToFFFF) {
    // Find one stream length of each parity and check both placements of the check bytes.
    bool seen[2] = {false, false};
    for (size_t n = 200; n < 260 && !(seen[0] && seen[1]); ++n) {
        const Bytes raw = sample_data(n, static_cast<uint32_t>(n));
        const Bytes block = make_block(zlib_stream(raw));
        const size_t parity = block.size() % 2;
        if (seen[parity]) continue;
        seen[parity] = true;
        SCOPED_TRACE(block.size());
        EXPECT_EQ(ones_complement_sum(block), 0xFFFFu);
        const Outcome r = run(block, raw.size());
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.out, raw);
        EXPECT_TRUE(r.guard_intact);
        // Swapping the two check bytes breaks the sum unless they are equal.
        Bytes swapped = block;
        std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
        if (swapped != block) {
            EXPECT_EQ(run(swapped, raw.size()).result, -1);
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(InflateTest, WrongMethodByteGivesMinusOneAndWritesNothing) {
    const Bytes raw = sample_data(500, 1);
    for (int checks : {1, 0}) {
        inflateCksum = checks;
        Bytes block = make_block(zlib_stream(raw));
        block[0] = 9;
        set_check_bytes(block); // a correct sum: only the method byte is wrong
        const Outcome r = run(block, raw.size());
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.out, Bytes(raw.size(), 0xA5));
    }
}

TEST_F(InflateTest, EverySingleByteChangeIsCaughtByTheCheck) {
    const Bytes raw = sample_data(120, 2);
    const Bytes block = make_block(zlib_stream(raw));
    ASSERT_EQ(run(block, raw.size()).result, 0);
    for (size_t i = 0; i < block.size(); ++i) {
        for (int v = 0; v < 256; ++v) {
            if (v == block[i]) continue;
            Bytes bad = block;
            bad[i] = static_cast<unsigned char>(v);
            const Outcome r = run(bad, raw.size());
            ASSERT_EQ(r.result, -1) << "byte " << i << " = " << v;
            ASSERT_EQ(r.out, Bytes(raw.size(), 0xA5)) << "byte " << i << " = " << v;
        }
    }
}

TEST_F(InflateTest, WithoutTheCheckZlibStillCatchesDamage) {
    inflateCksum = 0;
    const Bytes raw = sample_data(3000, 3);
    const Bytes block = make_block(zlib_stream(raw));
    const size_t n = block.size();

    Bytes check_bytes_off = block;
    check_bytes_off[n - 1] ^= 0x5A;
    check_bytes_off[n - 2] ^= 0xC3;
    EXPECT_EQ(run(check_bytes_off, raw.size()).result, 0) << "check bytes are ignored";

    struct Case {
        const char* what;
        size_t at;
    } cases[] = {{"zlib header", 1}, {"header check", 2}, {"Adler-32", n - 3}, {"Adler-32 first byte", n - 6}};
    for (const Case& c : cases) {
        Bytes bad = block;
        bad[c.at] ^= 0x01;
        EXPECT_EQ(run(bad, raw.size()).result, -1) << c.what;
    }
    // A preset dictionary is not supplied: zlib asks for one, which is an error here.
    EXPECT_EQ(run(make_block(zlib_stream_with_dictionary(raw)), raw.size()).result, -1);
}

TEST_F(InflateTest, StreamCutShortReportsProgress) {
    const Bytes raw = sample_data(20000, 4);
    const Bytes stream = zlib_stream(raw);
    for (size_t keep : {size_t{2}, size_t{3}, stream.size() / 2, stream.size() - 4, stream.size() - 1}) {
        SCOPED_TRACE(keep);
        const Bytes block = make_block(Bytes(stream.begin(), stream.begin() + static_cast<long>(keep)));
        const Outcome r = run(block, raw.size());
        EXPECT_EQ(r.result, 0);
        EXPECT_TRUE(r.guard_intact);
    }
    // The full stream decodes whole; the half-stream gives a true prefix of the data.
    const Bytes half = make_block(Bytes(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2)));
    const Outcome r = run(half, raw.size());
    size_t same = 0;
    while (same < raw.size() && r.out[same] == raw[same]) ++same;
    EXPECT_GT(same, raw.size() / 4);
}

TEST_F(InflateTest, OutputIsBoundedByAHundredTimesTheInput) {
    // 200000 zero bytes compress far better than 100:1; inflate stops at (n - 3) * 100 bytes.
    const Bytes raw(200000, 0);
    const Bytes block = make_block(zlib_stream(raw));
    const size_t limit = (block.size() - 3) * 100;
    ASSERT_LT(limit, raw.size());
    const Outcome r = run(block, limit);
    EXPECT_EQ(r.result, 0) << "progress without the end of the stream";
    EXPECT_TRUE(r.guard_intact);
    EXPECT_EQ(r.out, Bytes(limit, 0));
}

TEST_F(InflateTest, InputsShorterThanThreeBytesAreRejected) {
    const Bytes block = make_block(zlib_stream(sample_data(100, 5)));
    for (int checks : {1, 0}) {
        inflateCksum = checks;
        for (int n = 0; n < 3; ++n) {
            Bytes dst(16, 0xA5);
            EXPECT_EQ(inflate(block.data(), dst.data(), n), -1) << n;
            EXPECT_EQ(dst, Bytes(16, 0xA5));
        }
    }
}

TEST_F(InflateTest, ConsecutiveCallsStartFresh) {
    // A call that stops early (cut short) leaves zlib's state behind; the next call must not see it.
    const Bytes raw = sample_data(5000, 6);
    const Bytes stream = zlib_stream(raw);
    const Bytes cut = make_block(Bytes(stream.begin(), stream.begin() + 40));
    const Bytes whole = make_block(stream);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run(cut, raw.size()).result, 0);
        const Outcome r = run(whole, raw.size());
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.out, raw);
    }
}

TEST_F(InflateTest, MutatedBlocksStayInsideTheOutputArea) {
    // Damaged blocks, with and without the check, through the fuzz entry point: whatever zlib
    // makes of them, nothing is written outside (n - 3) * 100 bytes (the area is exactly that, so
    // the sanitizer build sees any write beyond it) and the result is 0 or -1.
    const Bytes raw = sample_data(4000, 7);
    const Bytes block = make_block(zlib_stream(raw, 6));
    std::mt19937 rng(8);
    for (int i = 0; i < 3000; ++i) {
        Bytes input(block.size() + 1);
        input[0] = static_cast<unsigned char>(i % 8 == 0); // one in eight with the check on
        std::copy(block.begin(), block.end(), input.begin() + 1);
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < changes; ++k) input[4 + rng() % (input.size() - 4)] = static_cast<unsigned char>(rng());
        if (rng() % 4 == 0) input.resize(1 + rng() % (input.size() - 1));
        ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}

} // namespace

/* Frame header parsing: lengths and bit rates, impossible headers, the confirmed-candidate search,
 * reserved fields and the free-format search with its limits. */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "player/decoder/mp3dec.h"
#include "tests/decoder/frames.h"

namespace {

using frames::header;

struct LengthCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int length;
    int bitrate;
};

TEST(HeadInfo, LengthsAndBitRates)
{
    const LengthCase cases[] = {
        {"Layer II 128k 44.1k", header(1, 2, 1, 8, 0, 0, 0), 417, 128000},
        {"Layer II 128k 44.1k padded", header(1, 2, 1, 8, 0, 1, 0), 417, 128000},
        {"Layer I 32k 32k", header(1, 3, 1, 1, 2, 0, 3), 48, 32000},
        {"Layer I 448k 48k", header(1, 3, 0, 14, 1, 0, 0), 4 * (240 * 448 / 960), 448000},
        {"Layer III MPEG-1 128k 44.1k", header(1, 1, 1, 9, 0, 0, 1), 417, 128000},
        {"Layer III MPEG-2 64k 24k", header(0, 1, 1, 8, 1, 0, 0), 192, 64000},
        {"Layer II MPEG-2 160k 16k", header(0, 2, 1, 14, 2, 0, 0), 1440, 160000},
        {"Layer III MPEG-2.5 8k 8k", {0xFF, 0xE3, 0x18, 0xC0}, 72, 8000},
        {"reserved layer", header(1, 0, 1, 8, 0, 0, 0), 0, 0},
        {"forbidden bit rate", header(1, 2, 1, 15, 0, 0, 0), 0, 0},
        {"reserved sample rate", header(1, 1, 1, 9, 3, 0, 0), 0, 0},
        {"MPEG-2.5 Layer II", {0xFF, 0xE4, 0x18, 0xC0}, 0, 0},
        {"MPEG-2.5 Layer I", {0xFF, 0xE6, 0x18, 0xC0}, 0, 0},
        {"reserved version (sync 0xFFE, id 1)", {0xFF, 0xEB, 0x18, 0xC0}, 0, 0},
        {"no sync", {0xFF, 0xC0, 0x90, 0x00}, 0, 0},
    };
    for (const LengthCase& c : cases) {
        frame_header h{};
        int br = -1;
        std::vector<uint8_t> b = c.bytes;
        EXPECT_EQ(head_info2(b.data(), (unsigned)b.size(), &h, &br), c.length) << c.what;
        EXPECT_EQ(br, c.length == 0 ? 0 : c.bitrate) << c.what;
    }
}

TEST(HeadInfo, FieldsAndSyncKinds)
{
    frame_header h{};
    std::vector<uint8_t> b = {0xFF, 0xE2, 0x18, 0xC0}; /* MPEG-2.5 Layer III with CRC */
    EXPECT_EQ(head_info(b.data(), 4, &h), 72);
    EXPECT_EQ(h.sync_kind, 2);
    EXPECT_EQ(h.id, 0);
    EXPECT_EQ(h.layer_code, 1);
    EXPECT_EQ(h.protection_bit, 0);
    EXPECT_EQ(h.mode, 3);

    b = {0xFF, 0xF9, 0x5F, 0x6F}; /* reserved layer code 0: record filled, result 0 */
    EXPECT_EQ(head_info(b.data(), 4, &h), 0);
    EXPECT_EQ(h.sync_kind, 1);
    EXPECT_EQ(h.layer_code, 0);
    EXPECT_EQ(h.bitrate_index, 5);
    EXPECT_EQ(h.samplerate_index, 3);
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(h.private_bit, 1);
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.mode_extension, 2);
    EXPECT_EQ(h.copy_flag, 1);
    EXPECT_EQ(h.home_flag, 1);
    EXPECT_EQ(h.emphasis, 3);

    /* 0xFF 0xC0: no sync; sync_kind 0 and the other fields keep their old values. */
    b = {0xFF, 0xC0, 0x00, 0x00};
    EXPECT_EQ(head_info(b.data(), 4, &h), 0);
    EXPECT_EQ(h.sync_kind, 0);
    EXPECT_EQ(h.bitrate_index, 5);
    EXPECT_EQ(h.mode_extension, 2);
}

TEST(HeadInfo, FewerThanFourBytesAreNoHeader)
{
    std::vector<uint8_t> b = header(1, 2, 1, 8, 0, 0, 0);
    for (unsigned n = 0; n < 4; n++) {
        frame_header h{};
        std::vector<uint8_t> part(b.begin(), b.begin() + n);
        part.shrink_to_fit();
        EXPECT_EQ(head_info(part.data(), n, &h), 0) << n;
    }
}

/* n frames of `len` bytes (Layer II, 128 kbit/s, 44.1 kHz: 417) with only their headers set. */
std::vector<uint8_t> l2_frames(int n)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < n; i++) {
        std::vector<uint8_t> h = header(1, 2, 1, 8, 0, 0, 3);
        b.insert(b.end(), h.begin(), h.end());
        b.resize(b.size() + 413, 0);
    }
    return b;
}

TEST(HeadInfo3, EveryCandidateConfirmedByTheNextHeader)
{
    const std::vector<uint8_t> audio = l2_frames(3);
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 'a', 'b'};
    std::vector<uint8_t> lone = header(1, 2, 1, 8, 0, 0, 3); /* a good header, nothing behind it */
    lone.resize(60, 0x20);
    const uint8_t impossible[][4] = {{0xFF, 0xFD, 0xF0, 0xC0},  /* forbidden bit rate */
                                     {0xFF, 0xFD, 0x8C, 0xC0},  /* reserved sample rate */
                                     {0xFF, 0xE5, 0x80, 0xC0},  /* MPEG-2.5 Layer II */
                                     {0xFF, 0xEB, 0x80, 0xC0}}; /* reserved version */
    std::vector<uint8_t> junk(40, 0);
    for (int i = 0; i < 4; i++) {
        std::copy(impossible[i], impossible[i] + 4, junk.begin() + 10 * i);
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> lead;
    } cases[] = {{"none", {}}, {"an ID3 tag", tag}, {"a lone header", lone}, {"impossible headers", junk}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = c.lead;
        b.insert(b.end(), audio.begin(), audio.end());
        frame_header h{};
        int br = 0, skip = -1;
        EXPECT_EQ(head_info3(b.data(), (unsigned)b.size(), &h, &br, &skip), 417) << c.what;
        EXPECT_EQ(skip, (int)c.lead.size()) << c.what;
        EXPECT_EQ(br, 128000) << c.what;
    }

    /* A single frame counts when it ends the bytes exactly or an ID3v1 tag follows it; not when
     * it is cut short or other bytes follow. */
    struct End {
        const char* what;
        size_t size;
        bool tag;
        int expected;
    } ends[] = {{"exact", 417, false, 417}, {"ID3v1", 417 + 128, true, 417}, {"cut", 300, false, 0},
                {"junk", 417 + 128, false, 0}};
    for (const End& e : ends) {
        std::vector<uint8_t> b = l2_frames(1);
        b.resize(e.size, 0x20);
        if (e.tag) {
            b[417] = 'T', b[418] = 'A', b[419] = 'G';
        }
        frame_header h{};
        int br = 0, skip = -1;
        EXPECT_EQ(head_info3(b.data(), (unsigned)b.size(), &h, &br, &skip), e.expected) << e.what;
    }

    /* No sync at all: 0, and the skip and the bit rate are not written. */
    std::vector<uint8_t> d(100, 0x12);
    frame_header h{};
    int skip = -7, br = -7;
    EXPECT_EQ(head_info3(d.data(), (unsigned)d.size(), &h, &br, &skip), 0);
    EXPECT_EQ(skip, -7);
    EXPECT_EQ(br, -7);
}

/* A free-format stream: headers with bit-rate index 0 every `size` bytes (plus padding). */
std::vector<uint8_t> free_format(int layer_code, int size, int frames_count, int first_pad, size_t total)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < frames_count; i++) {
        int pad = (i == 0) ? first_pad : 0;
        std::vector<uint8_t> h = header(1, layer_code, 1, 0, 1, pad, 3);
        size_t at = b.size();
        b.resize(at + size + pad * (layer_code == 3 ? 4 : 1), 0);
        std::copy(h.begin(), h.end(), b.begin() + at);
    }
    b.resize(total, 0);
    return b;
}

TEST(HeadInfo, FreeFormatSearch)
{
    frame_header h{};
    int br = 0;
    /* Layer II free format at 48 kHz, 600-byte frames, enough to fill the window. */
    std::vector<uint8_t> b = free_format(2, 600, 30, 0, 18000);
    EXPECT_EQ(head_info2(b.data(), (unsigned)b.size(), &h, &br), 600);
    EXPECT_EQ(br, 600 * 960 * 1000 / 2880);

    /* Layer I with a padded first frame: the length excludes the 4-byte slot. */
    b = free_format(3, 400, 40, 1, 12000);
    EXPECT_EQ(head_info2(b.data(), (unsigned)b.size(), &h, &br), 400);
    EXPECT_EQ(br, 400 * 960 * 1000 / 960);

    /* A header that does not repeat up to the end of the first 10000 bytes: 0. */
    b = free_format(2, 600, 30, 0, 18000);
    b[600 * 12] = 0x00;
    EXPECT_EQ(head_info(b.data(), (unsigned)b.size(), &h), 0);
    /* ... but a break beyond the 10000-byte window does not matter. */
    b = free_format(2, 600, 30, 0, 18000);
    b[600 * 17] = 0x00;
    EXPECT_EQ(head_info(b.data(), (unsigned)b.size(), &h), 600);

    /* Nearest next header below 24 bytes is not looked at; a chain from 24 on is found. */
    b = free_format(2, 24, 420, 0, 10080);
    EXPECT_EQ(head_info(b.data(), (unsigned)b.size(), &h), 24);

    /* A true next header beyond distance 1999 is found when no false pair precedes it... */
    b = free_format(2, 2100, 6, 0, 12600);
    EXPECT_EQ(head_info(b.data(), (unsigned)b.size(), &h), 2100);
    /* ... but a false pair at distance 1999 or more that fails ends the search with 0. */
    b[2000] = b[0];
    b[2001] = b[1];
    EXPECT_EQ(head_info(b.data(), (unsigned)b.size(), &h), 0);
    /* A false pair below 1999 is passed over. */
    b = free_format(2, 2100, 6, 0, 12600);
    b[1000] = b[0];
    b[1001] = b[1];
    EXPECT_EQ(head_info(b.data(), (unsigned)b.size(), &h), 2100);
}

} /* namespace */

namespace {

/* Random buffers, exactly as long as the count given, many of them sync-rich and free format:
 * the parsers read nothing outside them (sanitizer builds) and every result is consistent. */
TEST(HeadInfo, RandomBuffersStayInBounds)
{
    std::mt19937 gen(5);
    for (int round = 0; round < 3000; round++) {
        size_t n = (size_t)(gen() % (round < 2000 ? 64 : 12000));
        std::vector<uint8_t> b(n);
        for (uint8_t& x : b) {
            unsigned r = gen();
            x = (r & 3) == 0 ? 0xFF : (uint8_t)(r >> 8);
        }
        if (n >= 4 && (round & 1)) {
            b[0] = 0xFF;
            b[1] = (uint8_t)(0xE0 | (gen() & 0x1F));
            b[2] &= 0x0F; /* free format */
        }
        b.shrink_to_fit();
        frame_header h{};
        int br = 0, skip = -1;
        int len = head_info3(b.data(), (unsigned)n, &h, &br, &skip);
        if (len != 0) {
            ASSERT_GE(skip, 0);
            ASSERT_LT((size_t)skip, n);
        }
    }
}

} /* namespace */

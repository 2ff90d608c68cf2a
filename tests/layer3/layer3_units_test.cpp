/* Layer III units against references: the Huffman tables against the code lists (every codeword
 * of every table decoded), the bit reader and side-information byte counts, the reservoir's
 * compaction threshold, the IMDCTs against the direct sums, dequantisation against the power
 * law, intensity positions outside the table, and the frame level's initialisation rules. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/decoder/cupl3.h"
#include "player/decoder/hwin.h"
#include "player/decoder/l3dq.h"
#include "player/decoder/l3init.h"
#include "player/decoder/mdct.h"
#include "player/decoder/msis.h"
#include "player/decoder/uph.h"
#include "player/decoder/upsf.h"
#include "tests/support/levels.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

/* Bits written most significant first. */
struct BitWriter {
    std::vector<unsigned char> bytes;
    int bits = 0;
    void put(unsigned v, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= (unsigned char)(0x80 >> (bits % 8));
            bits++;
        }
    }
    void put_code(const std::string& code) {
        for (char c : code) put(c == '1', 1);
    }
};

struct Code {
    std::string bits;
    int x, y;
};

/* The code lists of the repository: big-value tables by number, and count-1 table A. */
void read_codes(std::vector<std::pair<int, std::vector<Code>>>* pairs, std::vector<Code>* quad) {
    std::ifstream in(std::string(SOURCE_DIR) + "/tools/huffgen/huffman_codes.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    bool in_quad = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string w;
        ls >> w;
        if (w == "pairs") {
            int t;
            ls >> t;
            pairs->push_back({t, {}});
            in_quad = false;
        } else if (w == "quad") {
            in_quad = true;
        } else if (in_quad) {
            Code c{w, 0, 0};
            ls >> c.x;
            quad->push_back(c);
        } else {
            Code c{w, 0, 0};
            ls >> c.x >> c.y;
            pairs->back().second.push_back(c);
        }
    }
}

/* Decodes the stream of bits b through unpack_huff with table t; returns the lines. */
std::vector<int> decode_pairs(BitWriter b, int t, int lines) {
    for (int i = 0; i < 8; i++) b.put(0, 8); /* the reader may load ahead */
    std::vector<int> x(lines + 2, 12345);
    bitget_init(b.bytes.data());
    bitdat.end_ptr = b.bytes.data() + b.bytes.size();
    unpack_huff(x.data(), lines, t);
    EXPECT_EQ(bitget_bits_used(), b.bits - 64) << "table " << t;
    x.resize(lines);
    return x;
}

TEST(Layer3Huffman, EveryCodewordOfEveryTableDecodes) {
    std::vector<std::pair<int, std::vector<Code>>> tables;
    std::vector<Code> quad;
    read_codes(&tables, &quad);
    ASSERT_EQ(tables.size(), 15u);
    for (const auto& [t, codes] : tables) {
        /* table_select values that use this code table: the plain one, or for the escape tables
         * the largest linbits (13) with escapes worth 15 + 8191 = 8206 */
        const int sel = t == 16 ? 23 : t == 24 ? 31 : t;
        const int linbits = t == 16 || t == 24 ? 13 : 0;
        for (int sign = 0; sign < 2; sign++) {
            BitWriter b;
            std::vector<int> want;
            for (const Code& c : codes) {
                b.put_code(c.bits);
                int x = c.x, y = c.y;
                if (linbits && x == 15) {
                    b.put(8191, linbits);
                    x += 8191;
                }
                if (x) b.put(sign, 1);
                if (linbits && y == 15) {
                    b.put(8191, linbits);
                    y += 8191;
                }
                if (y) b.put(sign, 1);
                want.push_back(sign ? -x : x);
                want.push_back(sign ? -y : y);
            }
            EXPECT_EQ(decode_pairs(b, sel, (int)want.size()), want) << "table " << t;
        }
    }
}

/* The tables have the shapes the decoder is built for: root width, at most 9 bits a level,
 * and the entry counts of the standard split. */
int walk(const huff_entry* t, int* deepest) {
    const int w = t[0][3];
    EXPECT_EQ(t[0][0], 255);
    EXPECT_GE(w, 1);
    EXPECT_LE(w, 9);
    int n = 1 + (1 << w);
    for (int i = 1; i <= (1 << w); i++) {
        if (t[i][0] == 0) {
            const unsigned d = ((unsigned)t[i][1] << 16) | ((unsigned)t[i][2] << 8) | t[i][3];
            n += walk(t + d, deepest);
        } else {
            EXPECT_LE(t[i][0], w);
        }
    }
    return n;
}

TEST(Layer3Huffman, TableShapes) {
    struct Shape {
        int sel, entries, root;
    };
    const Shape shapes[] = {{1, 9, 3},    {2, 65, 6},   {3, 65, 6},   {5, 257, 8},  {6, 129, 7},
                            {7, 110, 6},  {8, 280, 8},  {9, 93, 6},   {10, 320, 8}, {11, 296, 8},
                            {12, 185, 7}, {13, 497, 6}, {15, 580, 8}, {16, 651, 8}, {24, 705, 9}};
    for (const Shape& s : shapes) {
        int deepest = 0;
        EXPECT_EQ(table_look[s.sel].table[0][3], s.root) << s.sel;
        EXPECT_EQ(walk(table_look[s.sel].table, &deepest), s.entries) << s.sel;
    }
    for (int sel : {0, 4, 14}) EXPECT_EQ(table_look[sel].method, 0);
}

/* The generator refuses code lists that are not complete prefix codes (the build then fails). */
TEST(Layer3Huffman, GeneratorRefusesBrokenCodeLists) {
    const std::string gen = std::string(BINARY_DIR) + "/tools/huffgen";
    testkit::TempDir dir("huffgen");
    struct Case {
        const char* name;
        const char* list;
        bool ok;
    };
    const Case cases[] = {
        {"complete", "pairs 1 root 3\n1 0 0\n001 0 1\n01 1 0\n000 1 1\nquad A root 6\n1 0\n0101 1\n0100 2\n00101 3\n0110 4\n000101 5\n00100 6\n000100 7\n0111 8\n00011 9\n00110 10\n000000 11\n00111 12\n000010 13\n000011 14\n000001 15\n", true},
        {"incomplete", "pairs 1 root 3\n1 0 0\n001 0 1\n011 1 0\n000 1 1\n", false},
        {"prefix", "pairs 1 root 3\n1 0 0\n10 0 1\n01 1 0\n000 1 1\n", false},
        {"repeated", "pairs 1 root 3\n1 0 0\n001 0 1\n01 0 1\n000 1 1\n", false},
        {"too wide", "pairs 1 root 10\n1 0 0\n001 0 1\n01 1 0\n000 1 1\n", false},
    };
    for (const Case& c : cases) {
        const std::string in = dir.file("huffgen_case.txt"), out = dir.file("huffgen_case.cpp");
        std::ofstream(in) << c.list;
        std::remove(out.c_str());
        const int rc = testkit::run({gen, in, out});
        EXPECT_EQ(rc == 0, c.ok) << c.name;
        EXPECT_EQ(std::ifstream(out).good(), c.ok) << c.name;
    }
}

TEST(Layer3Huffman, ZeroTablesReadNothing) {
    unsigned char bits[16];
    memset(bits, 0xA5, sizeof bits);
    for (int t : {0, 4, 14}) {
        int x[6] = {7, 7, 7, 7, 7, 7};
        bitget_init(bits);
        bitdat.end_ptr = bits + 8;
        unpack_huff(x, 6, t);
        EXPECT_EQ(bitget_bits_used(), 0);
        for (int v : x) EXPECT_EQ(v, 0);
    }
}

/* The pair decoding as the tree tables describe it, one step at a time on a right-aligned reader
 * that refills a byte at a time: refill once 10 bits or fewer remain, peek the (sub)table's width,
 * follow pointers (refilling again), consume the leaf, escape and sign bits, stop once the reader
 * has passed end. The decoder's lookups must give the same lines, bits and reader bytes. */
struct TreeReader {
    const unsigned char* p;
    unsigned buffer = 0;
    int count = 0;
    void refill() {
        while (count <= 24) {
            buffer = (buffer << 8) | *p++;
            count += 8;
        }
    }
    unsigned peek(int n) const { return n ? (buffer >> (count - n)) & ((1u << n) - 1) : 0; }
    unsigned get(int n) {
        const unsigned v = peek(n);
        count -= n;
        buffer &= count ? (1u << count) - 1 : 0;
        return v;
    }
};

std::vector<int> tree_decode(const unsigned char* data, const unsigned char* end, int sel, int lines, int skip,
                             const unsigned char** stop_ptr, TreeReader* stop_reader = nullptr) {
    TreeReader r{data};
    if (skip > 0) { /* as bitget(skip) on a fresh reader */
        r.refill();
        r.get(skip);
    }
    std::vector<int> x(lines, 12345);
    const huff_table_info& info = table_look[sel];
    for (int i = 0; i < lines / 2; i++) {
        const huff_entry* t = info.table;
        if (r.count <= 10) r.refill();
        const unsigned char* e = t[1 + r.peek(t[0][3])];
        while (e[0] == 0) {
            r.get(t[0][3]);
            t += ((unsigned)e[1] << 16) | ((unsigned)e[2] << 8) | e[3];
            if (r.count <= 10) r.refill();
            e = t[1 + r.peek(t[0][3])];
        }
        r.get(e[0]);
        int v[2] = {e[2], e[1]};
        for (int& a : v) {
            if (info.method == 3 && a == 15) {
                if (r.count < info.linbits + 2) r.refill();
                a += (int)r.get(info.linbits);
            }
            if (a != 0) {
                if (r.count <= 0) r.refill();
                if (r.get(1)) a = -a;
            }
        }
        x[2 * i] = v[0];
        x[2 * i + 1] = v[1];
        if (r.p > end) break;
    }
    *stop_ptr = r.p;
    if (stop_reader) *stop_reader = r;
    return x;
}

/* Random bits, so that long codes, escapes and every refill position occur, with the block's end
 * at many places and the region starting with 0 to 25 bits read already (the reader holding some
 * of its bytes): where decoding stops and what the reader has loaded match the tree's, with the
 * camera's lookups (plain) and at each host level. */
TEST(Layer3Huffman, LookupsMatchTheTreeWalk) {
    std::string missing;
    std::vector<int> levels = testkit::vector_levels(&missing);
    levels.insert(levels.begin(), host_simd::kPlain);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xFF;
    };
    for (int sel = 1; sel < 32; sel++) {
        if (table_look[sel].method == 0) continue;
        for (int trial = 0; trial < 200; trial++) {
            std::vector<unsigned char> data(1000);
            /* sparse or dense ones: zeros make the short codes of the big tables, ones the long */
            const int bias = trial % 3;
            for (unsigned char& c : data)
                c = (unsigned char)(bias == 0 ? next() : bias == 1 ? next() & next() : next() | next());
            const int lines = 2 * (1 + (int)(next() % 100));
            unsigned char* end = data.data() + 4 + (int)(next() % 200);
            const int skip = trial % 26;
            const unsigned char* tree_stop = nullptr;
            TreeReader tree_reader{nullptr};
            const std::vector<int> want = tree_decode(data.data(), end, sel, lines, skip, &tree_stop, &tree_reader);
            for (int level : levels) { /* the camera's lookups, and the host's pair loop */
                testkit::AtLevel at(level);
                const std::string where = std::string(at.name()) + " table_select " + std::to_string(sel) +
                                          " trial " + std::to_string(trial);
                std::vector<int> got(lines, 12345);
                bitget_init(data.data());
                bitget(skip);
                bitdat.end_ptr = end;
                unpack_huff(got.data(), lines, sel);
                ASSERT_EQ(got, want) << where;
                ASSERT_EQ(bitdat.byte_ptr, tree_stop) << where;
                /* and the bits it holds, which the count-1 quadruples read next */
                ASSERT_EQ(bitdat.bit_count, tree_reader.count) << where;
                ASSERT_EQ(bitdat.bit_buffer, tree_reader.buffer) << where;
            }
        }
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

std::vector<int> decode_quads(BitWriter b, int table, int lines, int budget, int* result) {
    for (int i = 0; i < 8; i++) b.put(0, 8);
    std::vector<int> x(lines, 12345);
    bitget_init(b.bytes.data());
    bitdat.end_ptr = b.bytes.data() + b.bytes.size();
    *result = unpack_huff_quad(x.data(), lines, budget, table);
    return x;
}

TEST(Layer3Huffman, CountOneTables) {
    std::vector<std::pair<int, std::vector<Code>>> tables;
    std::vector<Code> quad;
    read_codes(&tables, &quad);
    ASSERT_EQ(quad.size(), 16u);
    /* table A: every codeword, signs alternating */
    BitWriter b;
    std::vector<int> want;
    int used = 0;
    for (const Code& c : quad) {
        b.put_code(c.bits);
        used += (int)c.bits.size();
        for (int k = 0; k < 4; k++) {
            const int on = (c.x >> (3 - k)) & 1;
            if (on) {
                b.put(k & 1, 1);
                used++;
            }
            want.push_back(on ? ((k & 1) ? -1 : 1) : 0);
        }
    }
    int result = 0;
    EXPECT_EQ(decode_quads(b, 0, 64, used, &result), want);
    EXPECT_EQ(result, 64); /* the last quadruple (value 15) has bits 1 and 0 set */

    /* table B: 4 bits, value XOR 15; with 3 bits left nothing more is read */
    BitWriter bb;
    bb.put(0xF ^ 8, 4); /* v = 1 */
    bb.put(0, 1);       /* + */
    int r2 = 0;
    std::vector<int> got = decode_quads(bb, 1, 8, 5 + 3, &r2);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[4], 12345); /* the second quadruple is not read */
    EXPECT_EQ(r2, 2);         /* last nonzero at line 0: 4 - 2 */
}

TEST(Layer3Huffman, CountOneOverrunIsClearedButCounted) {
    /* table A code of value 15 (6 bits + 4 signs) with only 4 bits of budget left */
    std::vector<std::pair<int, std::vector<Code>>> tables;
    std::vector<Code> quad;
    read_codes(&tables, &quad);
    BitWriter b;
    b.put_code(quad[15].bits);
    b.put(0, 4);
    int result = 0;
    std::vector<int> got = decode_quads(b, 0, 8, 4, &result);
    for (int k = 0; k < 4; k++) EXPECT_EQ(got[k], 0);
    EXPECT_EQ(result, 4);
}

TEST(Layer3Bits, ReaderLoadsOnlyWhatItNeeds) {
    unsigned char bytes[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34, 0x56, 0x78};
    bitget_init(bytes);
    EXPECT_EQ(bitget(0), 0);
    EXPECT_EQ(bitdat.byte_ptr, bytes);
    EXPECT_EQ(bitget(25), (int)(0xDEADBEEFu >> 7));
    EXPECT_EQ(bitdat.byte_ptr, bytes + 4);
    EXPECT_EQ(bitget_1bit(), 1);
    EXPECT_EQ(bitget_bits_used(), 26);
}

/* A Layer III frame header: MPEG-1 (id 1) or MPEG-2 (id 0), no padding. */
void put_header(BitWriter* b, int id, int crc, int br, int sr, int mode, int mode_ext) {
    b->put(0xFFF, 12);
    b->put(id, 1);
    b->put(1, 2);
    b->put(crc ? 0 : 1, 1);
    b->put(br, 4);
    b->put(sr, 2);
    b->put(0, 1);
    b->put(0, 1);
    b->put(mode, 2);
    b->put(mode_ext, 2);
    b->put(0, 4);
    if (crc) b->put(0xBEEF, 16);
}

frame_header header_of(int id, int br, int sr, int mode) {
    frame_header h{};
    h.sync_kind = 1;
    h.id = id;
    h.layer_code = 1;
    h.protection_bit = 1;
    h.bitrate_index = br;
    h.samplerate_index = sr;
    h.mode = mode;
    return h;
}

TEST(Layer3SideInfo, ByteCountsWithAndWithoutCrc) {
    struct Case {
        int id, crc, mode, side;
    };
    const Case cases[] = {{1, 0, 3, 21}, {1, 1, 3, 21}, {1, 0, 0, 36}, {0, 1, 1, 21}, {0, 0, 3, 13}};
    for (const Case& c : cases) {
        BitWriter b;
        put_header(&b, c.id, c.crc, 9, 0, c.mode, 2);
        for (int i = 0; i < 64; i++) b.put(0, 8);
        bitget_init(b.bytes.data());
        ASSERT_EQ(bitget(12), 0xFFF);
        const int s = c.id ? unpack_side_MPEG1() : unpack_side_MPEG2(0);
        EXPECT_EQ(s, c.side);
        EXPECT_EQ(crc_bytes, c.crc ? 2 : 0);
        EXPECT_EQ(bitget_bits_used(), 8 * (s + crc_bytes)) << "main data starts at byte s + crc";
        EXPECT_EQ(side_info.mode_extension, c.mode == 1 ? 2 : 0);
        EXPECT_EQ(channel_count, c.mode == 3 ? 1 : 2);
    }
}

/* An MPEG-1 frame of silence at 32 kHz: all-zero side information but main_data_begin. */
std::vector<unsigned char> silent_frame(int mdb, int mode, int br = 9) {
    BitWriter b;
    put_header(&b, 1, 0, br, 2, mode, 0);
    b.put(mdb, 9);
    const int frame = 144 * 128000 / 32000; /* bit-rate index 9: 128 kbit/s */
    while ((int)b.bytes.size() < frame) b.put(0, 8);
    b.bytes.resize(frame + 8);
    return b.bytes;
}

TEST(Layer3Frames, InitialisationRules) {
    frame_header h = header_of(1, 9, 0, 0);
    h.layer_code = 2;
    EXPECT_EQ(L3audio_decode_init(&h, 417), 0);
    h = header_of(1, 9, 3, 0); /* reserved sample-rate index */
    EXPECT_EQ(L3audio_decode_init(&h, 417), 0);
    h = header_of(1, 9, 0, 0);
    ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
    EXPECT_EQ(decinfo.channels, 1);
    EXPECT_EQ(decinfo.frame_out, 288);
    EXPECT_EQ(decinfo.sample_rate, 44100);
    /* 144 lines are transformed; long blocks are decoded 8 lines further (the alias reduction of
     * subband 7), short blocks to the end of the short band holding frequency 47 of each window
     * (band 40-51 at 44.1 kHz: 156 lines; 42-57 at 32 kHz: 174) */
    EXPECT_EQ(band_limit, 144);
    EXPECT_EQ(long_limit, 152);
    EXPECT_EQ(gain_adjust, -4);
    /* short blocks keep the whole short band that reaches line 143 of the three-window layout:
     * 3 x its upper boundary (MPEG-1 44.1 kHz: band 7, 40..52) */
    struct {
        int id, sr, sync_kind, short_limit;
    } const limits[] = {{1, 0, 1, 156}, {1, 1, 1, 150}, {1, 2, 1, 174}, {0, 0, 1, 168},
                        {0, 1, 1, 144}, {0, 2, 1, 144}, {0, 0, 2, 144}, {0, 2, 2, 156}};
    for (const auto& l : limits) {
        frame_header g = header_of(l.id, 8, l.sr, 0);
        g.sync_kind = l.sync_kind;
        ASSERT_EQ(L3audio_decode_init(&g, 144), 1);
        EXPECT_EQ(short_limit, l.short_limit) << l.id << " " << l.sr << " " << l.sync_kind;
        EXPECT_EQ(band_limit, 144);
    }
    h = header_of(1, 9, 0, 0);
    ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
    h = header_of(0, 8, 2, 3);
    h.sync_kind = 2; /* MPEG-2.5 at 8000 Hz */
    ASSERT_EQ(L3audio_decode_init(&h, 144), 1);
    EXPECT_EQ(decinfo.sample_rate, 8000);
    EXPECT_EQ(sfBandIndex[0][5], 72);
    EXPECT_EQ(band_limit, 144);
    EXPECT_EQ(short_limit, 156); /* band 36-51 */
}

TEST(Layer3Frames, SilentFirstFrameKeepsItsMainData) {
    frame_header h = header_of(1, 9, 2, 3);
    ASSERT_EQ(L3audio_decode_init(&h, 576), 1);
    std::vector<unsigned char> f = silent_frame(100, 3);
    short pcm[288];
    for (short& v : pcm) v = 1;
    decode_result r = L3audio_decode(f.data(), pcm);
    EXPECT_EQ(r.in_bytes, 576);
    EXPECT_EQ(r.out_bytes, 576);
    for (short v : pcm) EXPECT_EQ(v, 0);
    EXPECT_EQ(main_start, -100);
    EXPECT_EQ(reservoir_fill, 576 - 21);
    /* a wrong sync is refused and changes nothing */
    f[1] = 0xEB;
    r = L3audio_decode(f.data(), pcm);
    EXPECT_EQ(r.in_bytes, 0);
    EXPECT_EQ(reservoir_fill, 576 - 21);
}

TEST(Layer3Frames, CompactionThreshold) {
    frame_header h = header_of(1, 9, 2, 3);
    short pcm[288];
    for (int fill : {6692, 6693}) {
        ASSERT_EQ(L3audio_decode_init(&h, 576), 1);
        reservoir_fill = fill;
        std::vector<unsigned char> f = silent_frame(40, 3);
        decode_result r = L3audio_decode(f.data(), pcm);
        EXPECT_EQ(r.in_bytes, 576);
        if (fill == 6692) {
            EXPECT_EQ(main_start, 6692 - 40);
            EXPECT_EQ(reservoir_fill, 6692 + 576 - 21);
        } else {
            EXPECT_EQ(main_start, 0);
            EXPECT_EQ(reservoir_fill, 40 + 576 - 21);
        }
    }
}

/* The largest reach of the readers: a full reservoir and four blocks of 4095 bits of data that
 * never ends a code cleanly. Every read stays inside the reservoir array (the sanitizer build
 * checks the bounds). */
TEST(Layer3Frames, ReadersStayInsideTheReservoir) {
    frame_header h = header_of(1, 14, 2, 0); /* 320 kbit/s at 32 kHz: 1440-byte frames */
    ASSERT_EQ(L3audio_decode_init(&h, 1440), 1);
    BitWriter b;
    put_header(&b, 1, 0, 14, 2, 0, 0);
    b.put(0, 9); /* main_data_begin */
    b.put(0, 3);
    b.put(0, 8); /* scfsi */
    for (int g = 0; g < 4; g++) {
        b.put(4095, 12);
        b.put(511, 9);
        b.put(255, 8);
        b.put(15, 4);
        b.put(0, 1);
        b.put(24, 5);
        b.put(13, 5);
        b.put(31, 5);
        b.put(15, 4);
        b.put(7, 3);
        b.put(0, 3);
    }
    std::vector<unsigned char> f = b.bytes;
    f.resize(1440 + 8, 0xFF);
    short pcm[288];
    for (int fill : {6692, 0}) {
        reservoir_fill = fill;
        memset(buf, 0xFF, sizeof buf);
        decode_result r = L3audio_decode(f.data(), pcm);
        EXPECT_EQ(r.in_bytes, 1440);
    }
}

/* Scale-factor lengths: a run of distinct values read back at the lengths the rules give. */
TEST(Layer3ScaleFactors, Mpeg2LengthsRowsAndIntensityLayout) {
    struct Case {
        int c, block_type, mixed, is_right;
        int slen[4];
        int row;
        int iscale;
    };
    const Case cases[] = {
        {399, 0, 0, 0, {4, 4, 3, 3}, 0, 0},  /* c < 400 */
        {450, 2, 0, 0, {2, 2, 2, 0}, 1, 0},  /* 400..499 */
        {511, 2, 1, 0, {3, 3, 2, 0}, 2, 0},  /* 500..511 on a mixed block: d/3, d/3, d mod 3 */
        {509, 0, 0, 0, {3, 0, 0, 0}, 2, 0},
        {345, 0, 0, 1, {4, 4, 4, 0}, 3, 1},  /* odd: intensity scale 1; e = 172 */
        {400, 2, 0, 1, {1, 1, 0, 0}, 4, 0},  /* e = 200 */
        {511, 0, 0, 1, {3, 2, 0, 0}, 5, 1},  /* e = 255 */
    };
    for (const Case& c : cases) {
        granule_info gi{};
        gi.scalefac_compress = c.c;
        gi.block_type = c.block_type;
        gi.mixed_block_flag = c.mixed;
        const int kind = c.block_type != 2 ? 0 : 1 + c.mixed;
        const int* nr = nr_table[c.row][kind];
        /* every value is its own maximum, 2^slen - 1 */
        BitWriter b;
        const int windows = kind == 0 ? 1 : 3;
        for (int g = 0; g < 4; g++) {
            const int per_band = (kind == 2 && g == 0) ? 1 : windows;
            for (int k = 0; k < nr[g] * per_band; k++) b.put((1u << c.slen[g]) - 1, c.slen[g]);
        }
        const int bits = b.bits;
        for (int i = 0; i < 8; i++) b.put(0, 8);
        bitget_init(b.bytes.data());
        scale_factors s{};
        int isi[7] = {};
        unpack_sf_sub_MPEG2(&s, &gi, c.is_right, isi);
        EXPECT_EQ(bitget_bits_used(), bits) << c.c;
        EXPECT_EQ(gi.preflag, c.row == 2 ? 1 : 0) << c.c;
        if (c.is_right) {
            EXPECT_EQ(isi[0], nr[0]);
            EXPECT_EQ(isi[3], c.slen[0]);
            EXPECT_EQ(isi[4], c.slen[1]);
            EXPECT_EQ(isi[5], c.slen[2]);
            EXPECT_EQ(isi[6], c.iscale) << c.c;
        }
        if (kind == 0) {
            int band = 0;
            for (int g = 0; g < 4; g++)
                for (int k = 0; k < nr[g]; k++, band++) EXPECT_EQ(s.long_sf[band], (1 << c.slen[g]) - 1);
            EXPECT_EQ(band, 21);
        }
    }
}

TEST(Layer3ScaleFactors, Mpeg1ReuseBetweenGranules) {
    granule_info gi{};
    gi.scalefac_compress = 15; /* slen 4, 3 */
    for (int b = 0; b < 21; b++) sf[0][0].long_sf[b] = b;
    unsigned char none[16] = {};
    bitget_init(none);
    unpack_sf_sub_MPEG1(&sf[1][0], &gi, 15, 1);
    EXPECT_EQ(bitget_bits_used(), 0); /* scfsi 15: everything reused, nothing read */
    for (int b = 0; b < 21; b++) EXPECT_EQ(sf[1][0].long_sf[b], b);
    /* scfsi 8: bands 0-5 reused, the other 15 bands read (5 x 4 + 10 x 3 bits) */
    BitWriter w;
    for (int b = 6; b < 21; b++) w.put(b < 11 ? 9 : 5, b < 11 ? 4 : 3);
    for (int i = 0; i < 8; i++) w.put(0, 8);
    bitget_init(w.bytes.data());
    unpack_sf_sub_MPEG1(&sf[1][0], &gi, 8, 1);
    EXPECT_EQ(bitget_bits_used(), 50);
    EXPECT_EQ(sf[1][0].long_sf[5], 5);
    EXPECT_EQ(sf[1][0].long_sf[6], 9);
    EXPECT_EQ(sf[1][0].long_sf[20], 5);
}

TEST(Layer3SideInfo, FreeFormatKeepsTheFrameLengthFromInitialisation) {
    frame_header h = header_of(1, 0, 2, 3);
    ASSERT_EQ(L3audio_decode_init(&h, 500), 1);
    BitWriter b;
    put_header(&b, 1, 0, 0, 2, 3, 0);
    b.put(0, 9);
    while (b.bytes.size() < 508) b.put(0, 8);
    short pcm[288];
    const decode_result r = L3audio_decode(b.bytes.data(), pcm);
    EXPECT_EQ(r.in_bytes, 500);
    EXPECT_EQ(r.out_bytes, 576);
}

/* The transforms take and give Q24.8 values: value = int / 256. */
TEST(Layer3Transform, ImdctsMatchTheDirectSums) {
    L3table_init();
    const double pi = 4.0 * atan(1.0);
    unsigned seed = 1;
    auto rnd = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
    };
    auto long_z = [pi](const double* v, int i) {
        double z = 0;
        for (int k = 0; k < 18; k++) z += v[k] * cos(pi / 72 * (2 * i + 19) * (2 * k + 1));
        return z;
    };
    for (int trial = 0; trial < 20; trial++) {
        int u[18];
        double v[18];
        for (int k = 0; k < 18; k++) {
            u[k] = (int)lround(256000.0 * rnd());
            v[k] = u[k] / 256.0;
        }
        imdct18(u);
        for (int j = 0; j < 9; j++) {
            EXPECT_NEAR(u[9 + j] / 256.0, long_z(v, j), 0.05);
            EXPECT_NEAR(u[j] / 256.0, -long_z(v, 27 + j), 0.05);
        }
        for (int k = 0; k < 18; k++) u[k] = (int)lround(v[k] * 256.0);
        imdct6_3(u);
        for (int w = 0; w < 3; w++) {
            double zz[12];
            for (int i = 0; i < 12; i++) {
                zz[i] = 0;
                for (int k = 0; k < 6; k++) zz[i] += v[3 * k + w] * cos(pi / 24 * (2 * i + 7) * (2 * k + 1));
            }
            for (int j = 0; j < 3; j++) {
                EXPECT_NEAR(u[6 * w + 3 + j] / 256.0, zz[j], 0.03);
                EXPECT_NEAR(u[6 * w + j] / 256.0, -zz[9 + j], 0.03);
            }
        }
    }
}

/* At the largest input the filter bank hands the long transform (2^26), with the signs that drive each output to its
 * peak, nothing wraps: every output is the direct sum. */
TEST(Layer3Transform, ImdctHoldsFullHeadroom) {
    L3table_init();
    const double pi = 4.0 * atan(1.0);
    for (int i = 0; i < 36; i++) {
        int u[18];
        double v[18];
        for (int k = 0; k < 18; k++) {
            const double c = cos(pi / 72 * (2 * i + 19) * (2 * k + 1));
            u[k] = c < 0 ? -(1 << 26) : (1 << 26);
            v[k] = u[k] / 256.0;
        }
        double z = 0;
        for (int k = 0; k < 18; k++) z += v[k] * cos(pi / 72 * (2 * i + 19) * (2 * k + 1));
        imdct18(u);
        /* where output i lands: u[9 + j] = z[j] = -z[17 - j], u[j] = -z[27 + j] = -z[26 - j] */
        double got;
        if (i < 9) got = u[9 + i];
        else if (i < 18) got = -u[9 + 17 - i];
        else if (i < 27) got = -u[26 - i];
        else got = -u[i - 27];
        EXPECT_NEAR(got / 256.0, z, 1.0) << "output " << i;
    }
}

/* The long transform against its factorisation written out here with every product the rounded
 * Q2.30 product of the 64-bit product (the steps of imdct18's definition), to the bit: random inputs
 * over the whole range the filter bank hands it (|u| <= 2^26), the inputs at +-2^26 with the signs
 * that drive each output to its peak, and single inputs at the limits. */
TEST(Layer3Transform, ImdctIsTheRoundedFactorisation) {
    L3table_init();
    auto mul30 = [](int c, int v) { return (int)(unsigned)(unsigned long long)(((long long)c * v + (1LL << 29)) >> 30); };
    auto reference = [&mul30](int* u) {
        const int* w = mdct18wfx;
        const int* w2 = mdct18w2fx;
        int a[19] = {};
        for (int i = 0; i < 4; i++) {
            const int A = mul30(w[i], u[i]), B = mul30(w[17 - i], u[17 - i]);
            const int G = mul30(w[8 - i], u[8 - i]), H = mul30(w[9 + i], u[9 + i]);
            const int d = mul30(w2[i], A - B), m = mul30(w2[8 - i], G - H);
            a[i] = A + B + G + H;
            a[5 + i] = A + B - (G + H);
            a[10 + i] = d + m;
            a[15 + i] = d - m;
        }
        const int A = mul30(w[4], u[4]), B = mul30(w[13], u[13]);
        a[4] = A + B;
        a[14] = mul30(w2[4], A - B);
        auto dot = [&](int k, int p) {
            int s = 0;
            for (int j = 0; j < 4; j++) s += mul30(coeffx[k][j], a[p + j]);
            return s;
        };
        int t;
        auto R = [&](int p, int e, int q, int r, int s) {
            u[p] = e - u[q];
            t = u[q] - u[r];
            u[q] = t;
            u[s] = u[s] - t;
        };
        u[0] = (a[0] + a[1] + a[2] + a[3] + a[4]) >> 1;
        u[1] = (a[10] + a[11] + a[12] + a[13] + a[14]) >> 1;
        u[2] = dot(1, 5);
        R(3, dot(1, 15), 1, 0, 2);
        u[4] = dot(2, 0) - a[4];
        R(5, dot(2, 10) - a[14], 3, 2, 4);
        u[6] = mul30(coeffx[3][0], a[5] - a[7] - a[8]);
        R(7, mul30(coeffx[3][0], a[15] - a[17] - a[18]), 5, 4, 6);
        u[8] = dot(4, 0) + a[4];
        R(9, dot(4, 10) + a[14], 7, 6, 8);
        u[10] = dot(5, 5);
        R(11, dot(5, 15), 9, 8, 10);
        u[12] = ((a[0] + a[2] + a[3]) >> 1) - a[1] - a[4];
        R(13, ((a[10] + a[12] + a[13]) >> 1) - a[11] - a[14], 11, 10, 12);
        u[14] = dot(7, 5);
        R(15, dot(7, 15), 13, 12, 14);
        u[16] = dot(8, 0) + a[4];
        u[17] = dot(8, 10) + a[14] - u[15];
        t = u[15] - u[14];
        u[15] = t;
        u[16] = u[16] - t;
        u[17] = u[17] - u[16];
    };
    std::vector<std::vector<int>> inputs;
    unsigned seed = 7;
    for (int trial = 0; trial < 2000; trial++) {
        std::vector<int> u(18);
        for (int& v : u) {
            seed = seed * 1664525u + 1013904223u;
            v = (int)(seed % ((2u << 26) + 1)) - (1 << 26);
        }
        inputs.push_back(u);
    }
    const double pi = 4.0 * atan(1.0);
    for (int i = 0; i < 36; i++) {
        std::vector<int> u(18);
        for (int k = 0; k < 18; k++) u[k] = cos(pi / 72 * (2 * i + 19) * (2 * k + 1)) < 0 ? -(1 << 26) : (1 << 26);
        inputs.push_back(u);
        for (int& v : u) v = -v;
        inputs.push_back(u);
    }
    for (int k = 0; k < 18; k++) {
        for (int v : {1 << 26, -(1 << 26), 1, -1}) {
            std::vector<int> u(18, 0);
            u[k] = v;
            inputs.push_back(u);
        }
    }
    for (const std::vector<int>& in : inputs) {
        std::vector<int> got = in, want = in;
        imdct18(got.data());
        reference(want.data());
        ASSERT_EQ(got, want);
    }
}

/* The filter bank's tables are converted to Q2.30 from the floats' bits: the same int as the
 * double-precision rounding for floats of every exponent below 2 in magnitude (a sample of the bit
 * patterns, the halfway cases and both signs), and the windows doubled exactly. */
TEST(Layer3Transform, TablesInQ30AreTheRoundedFloats) {
    auto from_bits = [](unsigned u) {
        float x;
        memcpy(&x, &u, sizeof x);
        return x;
    };
    for (unsigned u = 0; u < 0x40000000u; u += 4093) {
        for (unsigned sign : {0u, 0x80000000u}) {
            const float x = from_bits(u | sign);
            ASSERT_EQ(fx_q30_of_float(x), fx_q30(x)) << std::hex << (u | sign);
        }
    }
    for (int s = 1; s < 31; s++) { /* m / 2^s exactly halfway, and one unit either side */
        for (int d : {-1, 0, 1}) {
            const float x = (float)(((1 << 23) + 1) * 2 + d) / (float)(1 << 23) / (float)(1u << s) / 2.0f;
            ASSERT_EQ(fx_q30_of_float(x), fx_q30(x)) << x;
            ASSERT_EQ(fx_q30_of_float(-x), fx_q30(-x)) << -x;
        }
    }
    L3table_init();
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < 36; i++) {
            EXPECT_EQ(winfx[k][i], fx_q30(win[k][i])) << k << " " << i;
            EXPECT_EQ((long long)winfx2[k][i], 2LL * winfx[k][i]) << k << " " << i;
        }
    }
}

/* The alias reduction's butterflies, every product the rounded Q2.30 product written out here,
 * on values of up to 2^30 in magnitude (large enough for every partial product of the host's
 * vector form; the sums stay inside the int range) and on every count of boundaries. */
TEST(Layer3Transform, AliasReductionIsTheRoundedButterflies) {
    L3table_init();
    unsigned seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    auto mul30 = [](int c, int v) { return (int)(unsigned)(unsigned long long)(((long long)c * v + (1LL << 29)) >> 30); };
    for (int n : {0, 1, 2, 8, 31, 40}) {
        for (int shift : {1, 4, 20}) {
            int x[576];
            for (int& v : x) v = (int)next() >> shift;
            x[17] = -(1 << 30);
            x[18] = (1 << 30) - 1;
            int want[576];
            memcpy(want, x, sizeof x);
            for (int b = 1; b <= (n > 31 ? 31 : n); b++) {
                for (int i = 0; i < 8; i++) {
                    const int a = want[18 * b - 1 - i], c = want[18 * b + i];
                    want[18 * b - 1 - i] = (int)((unsigned)mul30(csafx[i][0], a) - (unsigned)mul30(csafx[i][1], c));
                    want[18 * b + i] = (int)((unsigned)mul30(csafx[i][0], c) + (unsigned)mul30(csafx[i][1], a));
                }
            }
            antialias(x, n);
            ASSERT_EQ(0, memcmp(x, want, sizeof x)) << "n " << n << " shift " << shift;
        }
    }
}

/* hybrid against the standard's windowed IMDCT with overlap-add, for every block type: the
 * first granule (after silence) and the overlap that the next, silent granule puts out. */
TEST(Layer3Transform, HybridIsTheWindowedImdctWithOverlap) {
    frame_header h = header_of(1, 9, 0, 3);
    const double pi = 4.0 * atan(1.0);
    for (int bt = 0; bt < 4; bt++) {
        ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
        int* x = l3_slot_int(0, 0);
        double X[18];
        for (int k = 0; k < 18; k++) {
            x[k] = (int)lround(256.0 * (300.0 * sin(1.7 * k + bt) + 50.0 * k));
            X[k] = x[k] / 256.0;
        }
        /* the standard's block of 36 samples */
        double z[36] = {};
        if (bt != 2) {
            for (int i = 0; i < 36; i++) {
                double win;
                if (bt == 0 || (bt == 1 && i < 18) || (bt == 3 && i >= 18))
                    win = sin(pi / 36 * (i + 0.5));
                else if (bt == 1)
                    win = i < 24 ? 1.0 : i < 30 ? sin(pi / 12 * (i - 18 + 0.5)) : 0.0;
                else
                    win = i < 6 ? 0.0 : i < 12 ? sin(pi / 12 * (i - 6 + 0.5)) : 1.0;
                double v = 0;
                for (int k = 0; k < 18; k++) v += X[k] * cos(pi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
                z[i] = win * v;
            }
        } else {
            for (int w = 0; w < 3; w++)
                for (int i = 0; i < 12; i++) {
                    double v = 0;
                    for (int k = 0; k < 6; k++) v += X[3 * k + w] * cos(pi / 24 * (2 * i + 1 + 6) * (2 * k + 1));
                    z[6 + 6 * w + i] += sin(pi / 12 * (i + 0.5)) * v;
                }
        }
        const int nlong = bt == 2 ? 0 : 18;
        EXPECT_EQ(hybrid(x, l3_slot_int(0, 1), yout, bt, nlong, 18, 0), 18);
        for (int t = 0; t < 18; t++)
            EXPECT_NEAR(yout[32 * t] / 256.0, z[t], 0.05) << "type " << bt << " slot " << t;
        /* next granule: nothing new, the overlap comes out */
        int* y2 = l3_slot_int(0, 1);
        for (int k = 0; k < 576; k++) y2[k] = 0;
        EXPECT_EQ(hybrid(y2, x, yout, 0, 0, 0, 18), 18);
        for (int t = 0; t < 18; t++)
            EXPECT_NEAR(yout[32 * t] / 256.0, z[18 + t], 0.05) << "type " << bt << " slot " << t;
    }
}

TEST(Layer3Transform, FirstGranuleAddsSilenceAndOnlyItsSubbands) {
    frame_header h = header_of(1, 9, 0, 3);
    ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
    int* x = l3_slot_int(0, 0);
    x[0] = 256000;
    const int r = hybrid(x, l3_slot_int(0, 1), yout, 0, 18, 18, 0);
    EXPECT_EQ(r, 18);
    bool col0 = false;
    for (int t = 0; t < 18; t++) {
        col0 |= yout[32 * t] != 0;
        for (int sb = 1; sb < 8; sb++) EXPECT_EQ(yout[32 * t + sb], 0);
    }
    EXPECT_TRUE(col0);
}

/* A single-channel frame in a two-channel stream: the stereo transform stage outputs channel 0
 * alone, whatever channel 1's slot still holds from an earlier frame. */
TEST(Layer3Transform, SingleChannelFrameOfAStereoStreamIgnoresChannelOne) {
    frame_header h = header_of(1, 9, 0, 0);
    std::vector<short> want(288), got(288);
    for (int stale = 0; stale < 2; stale++) {
        ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
        ASSERT_EQ(xform_routine, Xform_stereo);
        sbt = sbt_layer3_stereo; /* as the front end sets it for this stream */
        channel_count = 1;
        for (int gr = 0; gr < 2; gr++) {
            side_info.granules[gr][0] = side_info.granules[gr][1] = granule_info{};
            int* x0 = l3_slot_int(0, gr);
            int* x1 = l3_slot_int(1, gr);
            for (int i = 0; i < 144; i++) {
                x0[i] = 256 * ((i * 37) % 2000 - 1000);
                x1[i] = stale ? 256 * 3000 : 0;
            }
            line_count[gr][0] = line_count[gr][1] = 144;
            Xform_stereo((stale ? got.data() : want.data()) + 144 * gr, gr);
        }
    }
    EXPECT_EQ(got, want);
    bool any = false;
    for (short v : want) any |= v != 0;
    EXPECT_TRUE(any);
}

/* The Q24.8 value of sign(v) |v|^(4/3) x 2^(quarters / 4), rounded to nearest, limited to 2^26. */
int q24_8(int v, int quarters) {
    const long double a = std::pow(std::fabs((long double)v), 4.0L / 3.0L) * std::pow(2.0L, quarters / 4.0L);
    const long double r = std::min(std::floor(a + 0.5L), (long double)(1 << 26));
    return v < 0 ? -(int)r : (int)r;
}

TEST(Layer3Dequant, PowerLawAndTableBoundary) {
    frame_header h = header_of(1, 9, 0, 3);
    ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
    granule_info gi{};
    gi.global_gain = 160; /* 2^((160 - 210) / 4) x 2^15 x 2^8: 42 quarter steps */
    scale_factors s{};
    band_info_record bi{};
    int* q = l3_slot_int(0, 0);
    const int values[] = {31, 32, -32, -33, 511, 512, -513, 8206, 1, 0, -1, 0};
    for (int i = 0; i < 12; i++) q[i] = values[i];
    int count = 12;
    dequant(q, &count, &s, &gi, &bi, 8);
    for (int i = 0; i < 12; i++) EXPECT_NEAR(q[i], q24_8(values[i], 42), 1) << values[i];
    EXPECT_EQ(q[7], 1 << 26); /* 8206 at this gain: limited */
    EXPECT_EQ(bi.block_class, 0);
    EXPECT_EQ(bi.last_band, 2); /* lines 8..11 are band 2 at 44.1 kHz */
    EXPECT_EQ(count, 12);
}

TEST(Layer3Dequant, MixedBlockInterleavesItsShortBands) {
    frame_header h = header_of(1, 9, 0, 3);
    ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
    granule_info gi{};
    gi.global_gain = 204;
    gi.block_type = 2;
    gi.mixed_block_flag = 1;
    scale_factors s{};
    band_info_record bi{};
    int* q = l3_slot_int(0, 0);
    for (int i = 0; i < 576; i++) q[i] = 0;
    /* short band 3 (4 lines a window) starts at line 36: windows 0, 1, 2 in turn */
    for (int w = 0; w < 3; w++)
        for (int l = 0; l < 4; l++) q[36 + 4 * w + l] = 1 + w;
    int count = 48;
    dequant(q, &count, &s, &gi, &bi, 8);
    for (int l = 0; l < 4; l++)
        for (int w = 0; w < 3; w++) EXPECT_NEAR(q[36 + 3 * l + w], q24_8(1 + w, 204 - 118), 1);
    EXPECT_EQ(bi.block_class, 1);
    EXPECT_EQ(bi.first_short_band, 3);
    EXPECT_EQ(bi.long_bands, 8);
    EXPECT_EQ(count, 48);
}

TEST(Layer3Stereo, IntensityPositionsAboveSevenActAsSeven) {
    frame_header h = header_of(1, 9, 0, 1);
    ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
    for (int ms = 0; ms < 2; ms++) {
        int* x0 = l3_slot_int(0, 0);
        int* x1 = l3_slot_int(1, 0);
        for (int i = 0; i < 576; i++) {
            x0[i] = 25600;
            x1[i] = 0;
        }
        x1[0] = 1280; /* the right channel's last nonzero band is band 0 */
        scale_factors right{};
        for (int b = 0; b < 21; b++) right.long_sf[b] = 8 + b % 8; /* 8..15 */
        band_info_record bi[2] = {};
        is_process_MPEG1(x0, &right, bi, 144, ms);
        for (int i = 4; i < 144; i++) {
            EXPECT_EQ(x0[i], 25600);
            EXPECT_EQ(x1[i], ms ? 25600 : 0);
        }
    }
}

TEST(Layer3Stereo, IntensityFactorTables) {
    L3table_init();
    const double pi = 4.0 * atan(1.0);
    for (int p = 0; p < 7; p++) { /* tan(p pi / 12) = right / left before normalisation */
        const double a = p * pi / 12;
        EXPECT_FLOAT_EQ(lr[0][p][0], (float)(sin(a) / (sin(a) + cos(a))));
        EXPECT_FLOAT_EQ(lr[0][p][0] + lr[0][p][1], 1.0f);
    }
    /* MPEG-2, intensity scale 0 (k = 2^-1/4), 4-bit positions (entries 15..30), the last
     * position 15 included */
    for (int p = 0; p < 16; p++) {
        const float* e = lr2[0][0][15 + p];
        const double k = pow(2.0, -0.25 * ((p + 1) / 2));
        EXPECT_FLOAT_EQ(e[0], (float)(p % 2 ? k : 1.0)) << p;
        EXPECT_FLOAT_EQ(e[1], (float)(p % 2 ? 1.0 : k)) << p;
    }
    /* the only position of a group without scale-factor bits is an ordinary 0 */
    EXPECT_EQ(lr2[0][0][0][0], 1.0f);
    EXPECT_EQ(lr2[0][0][0][1], 1.0f);
    /* a 3-bit position 7 (entry 7 + 7) is not intensity coded */
    EXPECT_EQ(lr2[0][0][14][0], 1.0f);
    EXPECT_EQ(lr2[0][0][14][1], 0.0f);
    EXPECT_EQ(lr2[1][1][14][0], 1.0f);
    EXPECT_EQ(lr2[1][1][14][1], 1.0f);
    /* scale 1 (k = 2^-1/2) with mid/side: both factors carry sqrt(2) */
    EXPECT_FLOAT_EQ(lr2[1][1][15 + 1][0], (float)((double)(float)sqrt(2.0) * pow(2.0, -0.5)));
    EXPECT_FLOAT_EQ(lr2[1][1][15 + 1][1], (float)sqrt(2.0));
}

TEST(Layer3Stereo, MidSideUsesTheLargerCountOfBothChannels) {
    int* x0 = l3_slot_int(0, 0);
    int* x1 = l3_slot_int(1, 0);
    for (int i = 0; i < 576; i++) {
        x0[i] = 256 * i;
        x1[i] = 256;
    }
    ms_process(x0, 10);
    EXPECT_EQ(x0[9], 2560);
    EXPECT_EQ(x1[9], 2048);
    EXPECT_EQ(x0[10], 2560); /* untouched */
    EXPECT_EQ(x1[10], 256);
}

TEST(Layer3Stereo, SilentRightChannelIsIntensityCodedFromBandZero) {
    frame_header h = header_of(1, 9, 0, 1);
    ASSERT_EQ(L3audio_decode_init(&h, 417), 1);
    int* x0 = l3_slot_int(0, 0);
    int* x1 = l3_slot_int(1, 0);
    for (int i = 0; i < 576; i++) {
        x0[i] = 25600;
        x1[i] = 0;
    }
    scale_factors right{}; /* position 0: all to the right */
    band_info_record bi[2] = {};
    bi[1].last_band = -1; /* no nonzero value among all of the right channel's coded lines */
    is_process_MPEG1(x0, &right, bi, 144, 0);
    EXPECT_EQ(x0[0], 0);
    EXPECT_EQ(x1[0], 25600);
    EXPECT_EQ(x1[143], 25600);
}

} /* namespace */

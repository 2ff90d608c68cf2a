/* The stream driver: clean streams, ID3v2 tags with cover art (also larger than the buffer), junk
 * with false syncs (random junk, junk longer than the buffer), headers that are no headers, WAVE
 * files, damaged frames in the middle, trailing tags, read errors, encoder files whose bit rate or
 * channel mode changes from frame to frame, and every stream of the conformance folder (it always
 * finishes, and the driver's rate and samples per frame are those of the decoder's output). */
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "player/decoder/mp3dec.h"
#include "player/decoder/mpstream.h"
#include "tests/decoder/frames.h"
#include "tests/accuracy/accuracy.h"
#include "tests/support/stream_decode.h"
#include "tests/support/programs.h"

namespace {

using Played = testkit::StreamRun;

Played play(const std::vector<uint8_t>& file, int fail_at = -1)
{
    testkit::MemReader reader{file.data(), file.size()};
    reader.fail_at = fail_at; /* the read call (0-based) that fails */
    testkit::StreamOptions opt;
    opt.max_steps = 100000;
    opt.on_step = [](int rc, const decode_result&, const testkit::StreamState& st) {
        if (rc == MPSTREAM_FRAME) {
            EXPECT_GE(st.bytes, -1);
        }
        return true;
    };
    return testkit::decode_stream(testkit::mem_read, &reader, opt);
}

/* Frame i of a test stream: single-channel Layer II, 417 bytes (418 for every third frame). */
std::vector<uint8_t> frame(int i)
{
    return frames::layer2_mono_frame(i % 3 == 2, 8 + i % 5, [i](int g, int s) { return (g * 3 + s + i) % 15; });
}

std::vector<uint8_t> stream(int count, int first = 0)
{
    std::vector<uint8_t> b;
    for (int i = first; i < first + count; i++) {
        std::vector<uint8_t> f = frame(i);
        b.insert(b.end(), f.begin(), f.end());
    }
    return b;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* An ID3v2.3 tag of `body` bytes (plus the 10-byte header) holding a picture frame whose data is
 * full of JPEG markers: FF D8, FF E0, FF E1, FF DB ... */
std::vector<uint8_t> id3_with_cover_art(unsigned body, bool footer = false)
{
    std::vector<uint8_t> t = {'I', 'D', '3', 3, 0, (uint8_t)(footer ? 0x10 : 0),
                              (uint8_t)((body >> 21) & 0x7F), (uint8_t)((body >> 14) & 0x7F),
                              (uint8_t)((body >> 7) & 0x7F), (uint8_t)(body & 0x7F)};
    const char apic[] = "APIC\0\0\0\0\0\0\0image/jpeg\0\3\0";
    for (size_t i = 0; i + 1 < sizeof apic; i++) {
        t.push_back((uint8_t)apic[i]);
    }
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0xE1, 0x12, 0x34,
                            0xFF, 0xDB, 0x00, 0x43, 0xFF, 0xFB, 0x90, 0x64, 0xFF, 0xF3, 0x18, 0xC4};
    for (size_t i = 0; t.size() < 10 + body; i++) {
        t.push_back(jpeg[i % sizeof jpeg]);
    }
    t.resize(10 + body);
    if (footer) {
        const uint8_t f[10] = {'3', 'D', 'I', 3, 0, 0x10, t[6], t[7], t[8], t[9]};
        for (uint8_t b : f) {
            t.push_back(b);
        }
    }
    return t;
}

TEST(StreamDriver, CleanStreamMatchesFrameByFrameDecoding)
{
    std::vector<uint8_t> file = stream(200); /* longer than the buffer: refills happen */
    Played run = play(file);
    ASSERT_EQ(run.start, 417);
    EXPECT_EQ(run.skipped, 0u);
    EXPECT_EQ(run.frames, 200);
    EXPECT_EQ(run.resyncs, 0);
    EXPECT_EQ(run.last, MPSTREAM_END);

    std::vector<uint8_t> copy = file;
    copy.resize(copy.size() + 8, 0);
    frame_header h{};
    int br, skip;
    ASSERT_EQ(head_info3(copy.data(), (unsigned)copy.size(), &h, &br, &skip), 417);
    ASSERT_EQ(audio_decode_init(&h, 417), 1);
    std::vector<short> direct;
    short pcm[288];
    for (size_t at = 0; at + 417 <= file.size();) {
        decode_result r = audio_decode(copy.data() + at, pcm);
        ASSERT_GT(r.in_bytes, 0);
        direct.insert(direct.end(), pcm, pcm + 288);
        at += (size_t)r.in_bytes;
    }
    EXPECT_EQ(run.pcm, direct);
}

TEST(StreamDriver, Id3v2TagWithCoverArt)
{
    const std::vector<uint8_t> audio = stream(20);
    const Played clean = play(audio);
    for (unsigned body : {3000u, 59990u, 70000u, 150001u}) {
        for (bool footer : {false, true}) {
            std::vector<uint8_t> tag = id3_with_cover_art(body, footer);
            std::vector<uint8_t> file = cat(tag, audio);
            Played run = play(file);
            EXPECT_EQ(run.start, 417) << body;
            EXPECT_EQ(run.skipped, tag.size()) << body;
            EXPECT_EQ(run.frames, 20) << body;
            EXPECT_EQ(run.pcm, clean.pcm) << body;
        }
    }
    /* Two tags in a row; a file that is a tag only; a tag that ends beyond the file. */
    Played two = play(cat(cat(id3_with_cover_art(500), id3_with_cover_art(800)), audio));
    EXPECT_EQ(two.frames, 20);
    EXPECT_EQ(play(id3_with_cover_art(70000)).start, 0);
    std::vector<uint8_t> cut = id3_with_cover_art(90000);
    cut.resize(65000);
    EXPECT_EQ(play(cut).start, 0);
}

TEST(StreamDriver, JunkWithFalseSyncsBeforeTheFirstFrame)
{
    const std::vector<uint8_t> audio = stream(20);
    const Played clean = play(audio);
    std::vector<uint8_t> junk(300, 0x20);
    const uint8_t forbidden[] = {0xFF, 0xFD, 0xF0, 0xC0}; /* bit-rate index 15: first candidate unusable */
    const uint8_t lonely[] = {0xFF, 0xFD, 0x80, 0xC0};    /* a good header with no second one behind */
    const uint8_t reserved[] = {0xFF, 0xFD, 0x8C, 0xC0};  /* reserved sample rate: negative length */
    memcpy(junk.data() + 10, forbidden, 4);
    memcpy(junk.data() + 40, lonely, 4);
    memcpy(junk.data() + 100, reserved, 4);
    memcpy(junk.data() + 200, lonely, 4);
    Played run = play(cat(junk, audio));
    EXPECT_EQ(run.start, 417);
    EXPECT_EQ(run.skipped, 300u);
    EXPECT_EQ(run.frames, 20);
    EXPECT_EQ(run.pcm, clean.pcm);

    /* A reserved sample rate first (negative length) is no header. */
    std::vector<uint8_t> only(3000, 0);
    memcpy(only.data(), reserved, 4);
    EXPECT_EQ(play(only).start, 0);
    std::vector<uint8_t> lead(50, 0);
    memcpy(lead.data(), reserved, 4);
    Played r2 = play(cat(lead, audio));
    EXPECT_EQ(r2.skipped, 50u);
    EXPECT_EQ(r2.frames, 20);
    /* No sync at all, or a file shorter than its first frame: no frame to play. */
    EXPECT_EQ(play(std::vector<uint8_t>(5000, 0x55)).start, 0);
    std::vector<uint8_t> short_file = frame(0);
    short_file.resize(300);
    EXPECT_EQ(play(short_file).start, 0);
    /* A one-frame file plays its frame. */
    Played one = play(frame(0));
    EXPECT_EQ(one.start, 417);
    EXPECT_EQ(one.frames, 1);
}

TEST(StreamDriver, DamagedFramesMidFile)
{
    /* A frame whose header is destroyed: skipped, the rest plays. */
    std::vector<uint8_t> file = stream(20);
    size_t at10 = stream(10).size();
    file[at10] = 0x00;
    file[at10 + 1] = 0x00;
    Played run = play(file);
    EXPECT_EQ(run.frames, 19);
    EXPECT_EQ(run.resyncs, 1);
    EXPECT_EQ(run.last, MPSTREAM_END);

    /* The next-to-last frame destroyed: the last one, which ends the file, is still found. */
    file = stream(20);
    size_t at18 = stream(18).size();
    file[at18] = 0x00;
    run = play(file);
    EXPECT_EQ(run.frames, 19);

    /* Junk between two frames. */
    std::vector<uint8_t> junk(123, 0xFF); /* sync-like junk: refused by the header check */
    run = play(cat(cat(stream(10), junk), stream(10, 10)));
    EXPECT_EQ(run.frames, 20);
    EXPECT_GE(run.resyncs, 1);
    /* The PCM of the frames after the junk equals that of the clean stream once the synthesis
     * history (16 blocks, well inside one frame) has passed. */
    Played clean = play(stream(20));
    ASSERT_EQ(run.pcm.size(), clean.pcm.size());
    EXPECT_TRUE(std::equal(run.pcm.begin() + 11 * 288, run.pcm.end(), clean.pcm.begin() + 11 * 288));

    /* A frame cut short: the next frame is entered in the middle, refused, and found again. */
    std::vector<uint8_t> cut = stream(10);
    cut.resize(cut.size() - 200);
    run = play(cat(cut, stream(10, 10)));
    EXPECT_EQ(run.frames, 19);
    EXPECT_EQ(run.last, MPSTREAM_END);
}

TEST(StreamDriver, TrailingTagsEndTheFile)
{
    std::vector<uint8_t> tail = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    for (int i = 0; i < 2000; i++) {
        tail.push_back((uint8_t)(i % 7 == 0 ? 0xFF : (i % 7 == 1 ? 0xFB : i))); /* Layer III syncs */
    }
    std::vector<uint8_t> id3v1 = {'T', 'A', 'G'};
    id3v1.resize(128, 0xFF);
    for (const std::vector<uint8_t>& end : {id3v1, tail, cat(tail, id3v1)}) {
        Played run = play(cat(stream(30), end));
        EXPECT_EQ(run.frames, 30);
        EXPECT_EQ(run.last, MPSTREAM_END);
    }
}

TEST(StreamDriver, ReadErrors)
{
    std::vector<uint8_t> file = stream(300);
    EXPECT_EQ(play(file, 0).start, -1);
    Played run = play(file, 1); /* the first refill fails */
    EXPECT_EQ(run.start, 417);
    EXPECT_EQ(run.last, MPSTREAM_ERROR);
    EXPECT_GT(run.frames, 100);
}


void put_le(std::vector<uint8_t>* b, unsigned v, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        b->push_back((uint8_t)(v >> (8 * i)));
    }
}

/* A RIFF WAVE file of format `tag` whose data chunk holds `data`, with a LIST chunk before it. */
std::vector<uint8_t> wave(unsigned tag, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    put_le(&b, (unsigned)(4 + 8 + 16 + 8 + 6 + 8 + data.size()), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(&b, 16, 4);
    put_le(&b, tag, 2);
    put_le(&b, 2, 2);
    put_le(&b, 44100, 4);
    put_le(&b, 44100 * 4, 4);
    put_le(&b, 4, 2);
    put_le(&b, 16, 2);
    b.insert(b.end(), {'L', 'I', 'S', 'T'});
    put_le(&b, 6, 4);
    b.insert(b.end(), {0xFF, 0xFB, 0x90, 0x64, 0xFF, 0xFB}); /* sync-like bytes before the data */
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put_le(&b, (unsigned)data.size(), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(StreamDriver, RandomJunkAndLongJunkBeforeTheStream)
{
    const std::vector<uint8_t> audio = stream(20);
    const Played clean = play(audio);
    /* 2000 random bytes: false sync pairs with possible headers among them, none confirmed. */
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::mt19937 gen(seed);
        std::vector<uint8_t> junk(2000);
        for (uint8_t& x : junk) {
            x = (gen() % 8 == 0) ? 0xFF : (uint8_t)gen();
        }
        Played run = play(cat(junk, audio));
        EXPECT_EQ(run.skipped, 2000u) << "seed " << seed;
        EXPECT_EQ(run.frames, 20) << "seed " << seed;
        EXPECT_EQ(run.pcm, clean.pcm) << "seed " << seed;
    }
    /* Junk longer than the buffer: searched on. */
    std::vector<uint8_t> zeros(150000, 0);
    Played far = play(cat(zeros, audio));
    EXPECT_EQ(far.start, 417);
    EXPECT_EQ(far.frames, 20);
    EXPECT_EQ(far.pcm, clean.pcm);
    /* ... but not beyond the bound. */
    EXPECT_EQ(play(cat(std::vector<uint8_t>(MPSTREAM_SEARCH_LIMIT + 70000, 0), audio)).start, 0);
}

TEST(StreamDriver, WaveFiles)
{
    const std::vector<uint8_t> audio = stream(20);
    const Played clean = play(audio);
    for (unsigned tag : {0x55u, 0x50u}) { /* MPEG audio wrapped in RIFF plays */
        Played run = play(wave(tag, audio));
        EXPECT_EQ(run.frames, 20) << tag;
        EXPECT_EQ(run.pcm, clean.pcm) << tag;
    }
    /* PCM plays nothing, even when its samples hold a whole stream's bytes. */
    EXPECT_EQ(play(wave(1, audio)).start, 0);
    EXPECT_EQ(play(wave(3, audio)).start, 0);
    /* Real PCM WAVE files named .mp3 (emacspeak's sound icons). */
    const std::string dir = std::string(testkit::realworld_dir()) + "/emacspeak";
    int seen = 0;
    for (const char* name : {"launch-wm.mp3", "startup.mp3", "unlocked.mp3"}) {
        const std::vector<uint8_t> file = testkit::file_bytes(dir + "/" + name);
        if (file.empty()) {
            continue;
        }
        seen++;
        EXPECT_EQ(play(file).start, 0) << name;
    }
    if (seen == 0) {
        GTEST_SKIP() << "the real PCM WAVE files are not present in " << dir << " ("
                     << testkit::realworld_missing() << ")";
    }
}

/* Frame i of a crafted single-channel Layer II stream at 44.1 kHz with bit-rate index bri (56-192
 * kbit/s; tables 0 and 1 differ only in the number of 2-bit allocations). */
std::vector<uint8_t> l2_frame_at(int bri, int pad, int i)
{
    frames::BitWriter w;
    for (uint8_t b : frames::header(1, 2, 1, bri, 0, pad, 3)) {
        w.put(b, 8);
    }
    const int nbits[4] = {4, 4, 3, 2};
    const int counts[4] = {3, 8, 12, bri >= 6 ? 7 : 4};
    for (int c = 0, sb = 0; c < 4; c++) {
        for (int k = 0; k < counts[c]; k++, sb++) {
            w.put(sb == 0 ? 3 : 0, nbits[c]);
        }
    }
    w.put(2, 2);
    w.put((unsigned)(8 + i % 5), 6);
    for (int g = 0; g < 12; g++) {
        for (int s = 0; s < 3; s++) {
            w.put((unsigned)((g * 3 + s + i) % 15), 4);
        }
    }
    std::vector<uint8_t> f = w.bytes;
    const int kbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192};
    f.resize((size_t)(144 * kbps[bri] * 1000 / 44100 + pad), 0);
    return f;
}

TEST(StreamDriver, EachFrameWithItsOwnLength)
{
    /* A long first frame (192 kbit/s, as a VBR file's tag frame often is), then short ones of
     * changing rates: every frame is decoded, each consumes its own length, and a frame decodes
     * to the same samples as when the stream is all of its rate. */
    const int rates[] = {10, 3, 4, 5, 3, 7, 3, 4, 3, 3, 5, 3};
    std::vector<uint8_t> file;
    for (int i = 0; i < 12; i++) {
        file = cat(file, l2_frame_at(rates[i], i % 4 == 1, i));
    }
    Played run = play(file);
    EXPECT_EQ(run.start, 626);
    EXPECT_EQ(run.frames, 12);
    EXPECT_EQ(run.resyncs, 0);
    ASSERT_EQ(run.pcm.size(), 12u * 288);
    std::vector<uint8_t> same;
    for (int i = 0; i < 12; i++) {
        same = cat(same, l2_frame_at(3, i % 4 == 1, i)); /* all at 56 kbit/s: table 0 */
    }
    Played ref = play(same);
    ASSERT_EQ(ref.frames, 12);
    EXPECT_EQ(run.pcm, ref.pcm) << "the frames differ only in bit rate and allocation table size";
}

/* Runs a program that must succeed; the test is skipped when it is not installed. */
#define NEED_TOOL(name)                                                         \
    do {                                                                         \
        if (!accuracy::have_tool(name) || !accuracy::have_tool("mpg123")) {      \
            GTEST_SKIP() << name << " or mpg123 not installed";                  \
        }                                                                        \
    } while (0)

/* Frames of a file as mpg123 decodes them (its output samples per channel over the frame's). */
size_t reference_frames(const std::string& path, size_t samples_per_frame)
{
    std::vector<int16_t> ref;
    int rate = 0;
    std::string err;
    EXPECT_TRUE(accuracy::reference_decode(path, &ref, &rate, &err)) << err;
    return ref.size() / 2 / samples_per_frame;
}

TEST(StreamDriver, VariableBitRateEncoderFiles)
{
    NEED_TOOL("lame");
    if (!accuracy::have_tool("twolame")) {
        GTEST_SKIP() << "twolame not installed";
    }
    accuracy::TempDir tmp;
    /* twolame -V 5: a Layer II stream whose bit rate changes from frame to frame. */
    const std::string wav = tmp.file("in.wav");
    ASSERT_TRUE(accuracy::write_test_wav(wav, 44100, 2, 2.0));
    const std::string mp2 = tmp.file("vbr.mp2");
    ASSERT_EQ(accuracy::run({"twolame", "-V", "5", wav, mp2}), 0);
    /* lame VBR on a short file: its tag frame is longer than the last frames. */
    const std::string wav2 = tmp.file("short.wav");
    ASSERT_TRUE(accuracy::write_test_wav(wav2, 22050, 2, 0.5));
    const std::string mp3 = tmp.file("vbr.mp3");
    ASSERT_EQ(accuracy::run({"lame", "--quiet", "-V", "9", wav2, mp3}), 0);
    struct Case {
        const std::string path;
        size_t samples_per_frame;
    } cases[] = {{mp2, 1152}, {mp3, 576}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = testkit::file_bytes(c.path);
        Played run = play(file);
        ASSERT_GT(run.start, 0) << c.path;
        EXPECT_EQ((size_t)run.frames, reference_frames(c.path, c.samples_per_frame)) << c.path;
        EXPECT_EQ(run.resyncs, 0) << c.path;
        accuracy::Comparison cmp;
        std::string err;
        ASSERT_TRUE(accuracy::measure(c.path, &cmp, &err)) << err;
        printf("  %-10s %d frames, SNR %6.1f dB  lag %d  gain %.4f\n", c.samples_per_frame == 1152 ? "twolame -V 5" : "lame -V 9",
               run.frames, cmp.snr_db, cmp.lag, cmp.gain);
        EXPECT_GE(cmp.snr_db, 50.0) << c.path;
        EXPECT_EQ(cmp.lag, 0) << c.path;
    }
}

/* A file of three encoder files one after another: one channel, two, one again. Each part decodes
 * inside the whole as it does alone, from its second frame on (the first still overlaps the part
 * before it in the synthesis), and the whole holds up against mpg123. */
TEST(StreamDriver, ChannelModeChangesMidStream)
{
    NEED_TOOL("lame");
    if (!accuracy::have_tool("twolame")) {
        GTEST_SKIP() << "twolame not installed";
    }
    accuracy::TempDir tmp;
    struct Codec {
        const char* name;
        size_t out_per_frame;
        std::vector<std::string> mono, stereo; /* command up to the input and output names */
    } codecs[] = {
        {"Layer II", 288, {"twolame", "--quiet", "-b", "96", "-m", "m"}, {"twolame", "--quiet", "-b", "192", "-m", "j"}},
        {"Layer III", 288, {"lame", "--quiet", "-t", "-b", "64", "-m", "m"}, {"lame", "--quiet", "-t", "-b", "128", "-m", "j"}},
    };
    for (const Codec& c : codecs) {
        std::vector<std::vector<uint8_t>> parts;
        std::vector<Played> alone;
        for (int p = 0; p < 3; p++) {
            const int channels = p == 1 ? 2 : 1;
            const std::string wav = tmp.file("part" + std::to_string(p) + ".wav");
            const std::string out = tmp.file("part" + std::to_string(p) + ".bin");
            ASSERT_TRUE(accuracy::write_test_wav(wav, 44100, channels, 1.0));
            std::vector<std::string> cmd = channels == 2 ? c.stereo : c.mono;
            cmd.push_back(wav);
            cmd.push_back(out);
            ASSERT_EQ(accuracy::run(cmd), 0) << c.name;
            parts.push_back(testkit::file_bytes(out));
            alone.push_back(play(parts.back()));
            ASSERT_GT(alone.back().frames, 10) << c.name;
        }
        const std::vector<uint8_t> whole = cat(cat(parts[0], parts[1]), parts[2]);
        Played run = play(whole);
        EXPECT_EQ(run.frames, alone[0].frames + alone[1].frames + alone[2].frames) << c.name;
        size_t at = 0;
        for (int p = 0; p < 3; p++) {
            const std::vector<short>& a = alone[p].pcm;
            ASSERT_LE(at + a.size(), run.pcm.size()) << c.name;
            const size_t from = p == 0 ? 0 : c.out_per_frame;
            EXPECT_TRUE(std::equal(a.begin() + (long)from, a.end(), run.pcm.begin() + (long)(at + from)))
                << c.name << " part " << p;
            at += a.size();
        }
        const std::string path = tmp.file("whole.bin");
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(whole.data(), 1, whole.size(), f);
        fclose(f);
        accuracy::Comparison cmp;
        std::string err;
        ASSERT_TRUE(accuracy::measure(path, &cmp, &err)) << err;
        printf("  %-10s mono, stereo, mono: SNR %6.1f dB  lag %d  gain %.4f\n", c.name, cmp.snr_db, cmp.lag, cmp.gain);
        EXPECT_GE(cmp.snr_db, 30.0) << c.name;
    }
}

/* Every stream of the conformance folder, damaged and fuzzed ones included, is played to its end
 * or refused: no hang, nothing outside the buffers (sanitizer builds). */
TEST(StreamDriver, EveryConformanceStreamFinishes)
{
    const std::vector<std::string> files = accuracy::conformance_streams(CONFORMANCE_DIR);
    if (files.empty()) {
        GTEST_SKIP() << "conformance folder " << CONFORMANCE_DIR << " not present";
    }
    for (const std::string& f : files) {
        std::vector<uint8_t> data;
        ASSERT_TRUE(testkit::read_file(f, &data)) << f;
        Played run = play(data);
        if (run.start > 0) {
            EXPECT_TRUE(run.last == MPSTREAM_END) << f;
        }
        /* what the driver says of the stream against what the decoder puts out: every frame a
         * quarter of the frame's samples, one channel, at a quarter of the rate */
        testkit::MemReader reader{data.data(), data.size()};
        testkit::StreamOptions opt;
        int frames = 0;
        opt.on_step = [&](int rc, const decode_result& r, const testkit::StreamState& st) {
            if (rc == MPSTREAM_FRAME && frames++ == 0) {
                const mpstream& m = st.s;
                EXPECT_EQ(r.out_bytes, m.frame_samples / 4 * 2) << f;
                EXPECT_EQ(m.sample_rate / 4, m.out_rate) << f;
                char text[96];
                mpstream_format(&m, text, (int)sizeof text);
                const std::string want = std::string(m.version == 10 ? "MPEG-1" : m.version == 20 ? "MPEG-2" : "MPEG-2.5") +
                                         " Layer " + (m.layer == 1 ? "I" : m.layer == 2 ? "II" : "III") + ", " +
                                         std::to_string(m.sample_rate) + " Hz, ";
                EXPECT_EQ(want, std::string(text).substr(0, want.size())) << f;
                char cut[8];
                mpstream_format(&m, cut, (int)sizeof cut); /* cut to fit, ended by a 0 */
                EXPECT_EQ(std::string(text).substr(0, 7), cut) << f;
            }
            return frames < 2;
        };
        testkit::decode_stream(testkit::mem_read, &reader, opt);
    }
}

} /* namespace */

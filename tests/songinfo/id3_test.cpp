// The song-information reader, run on the simulated camera (files from its card, memory from its
// heap): hand-made tags of every ID3v2 version and text encoding and ID3v1 tags, tags written by
// Debian's id3v2 and ffmpeg read as ffprobe reads them, the real files of Debian packages against
// id3v2's and ffprobe's view, hostile and truncated tags, out-of-memory and read failures, and
// ownership of the record's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "player/songinfo/ID3.h"
#include "tests/accuracy/accuracy.h"
#include "tests/songinfo/camera_services.h"
#include "tests/support/need.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

// Declared by hand because the tests need just this one function of the camera's heap. It has to
// keep C linkage to match the definition.
extern "C" void sim_free(void*);

namespace {

// Gives back a text that the reader allocated on the camera's heap, for a field that belongs to no
// record and so is not covered by ClearBasicSongInfo.
void extern_free(void* p) { sim_free(p); }

using Bytes = std::vector<unsigned char>;

// Writes the most significant byte first: 200 << 20 becomes 0C 80 00 00.
void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((unsigned char)(v >> s));
}
// Seven bits go into each of four bytes, so the top bits stay clear: 201 becomes 00 00 01 49. Bits
// above the 28th are dropped, which makes 0x0FFFFFFF (7F 7F 7F 7F) the largest size it can write.
void PutSynchsafe(Bytes& b, uint32_t v) {
    for (int s = 21; s >= 0; s -= 7) b.push_back((unsigned char)((v >> s) & 0x7F));
}
// A version 2.3 frame (a plain size), or with `synchsafe` one of version 2.4.
Bytes Frame(const char* id, const std::string& data, uint16_t flags = 0, bool synchsafe = false) {
    // Copies exactly four characters of the id, so a shorter literal must not be passed. With the
    // size and the two flag bytes the header comes to 10 bytes, a figure the offsets in later
    // tests depend on.
    Bytes b(id, id + 4);
    if (synchsafe)
        PutSynchsafe(b, (uint32_t)data.size());
    else
        Put32(b, (uint32_t)data.size());
    // The flags go out high byte first, so 0x0080 is written as 00 80. The second byte holds the
    // bits that change how the data is stored.
    b.push_back((unsigned char)(flags >> 8));
    b.push_back((unsigned char)flags);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
Bytes Frame4(const char* id, const std::string& data, uint16_t flags = 0) { return Frame(id, data, flags, true); }
// Puts encoding byte 0 in front and adds no terminator, so "Song" gives a frame size of 5. The
// zero has to be built by count, since a literal would end at it.
std::string Latin1(const std::string& text) { return std::string(1, '\0') + text; }
// A version 2.2 frame: three-letter id, 24-bit size, no flags.
Bytes Frame2(const char* id, const std::string& data) {
    // Takes three characters whatever the literal holds: the "TIT2" passed in one case is written
    // as "TIT", an id the reader should not know.
    Bytes b(id, id + 3);
    // Only the low 24 bits of the size are kept, so the data must stay below 16 MB.
    for (int s = 16; s >= 0; s -= 8) b.push_back((unsigned char)(data.size() >> s));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
// The unsynchronisation scheme: a zero byte after every 0xFF that is followed by 0xE0 or more or
// by zero, or that ends the data.
template <class Seq> Seq Unsync(const Seq& in) {
    // Works on strings and byte vectors alike. The casts matter for strings, where a plain char
    // may be signed and 0xFF would then compare as -1. Traced on FF E0 20 FF: the first FF is
    // followed by E0 and the last ends the data, so the result is FF 00 E0 20 FF 00.
    Seq out;
    for (size_t i = 0; i < in.size(); i++) {
        out.push_back(in[i]);
        if ((unsigned char)in[i] == 0xFF && (i + 1 == in.size() || (unsigned char)in[i + 1] >= 0xE0 || in[i + 1] == 0))
            out.push_back(0);
    }
    return out;
}
// UTF-16 code units as bytes, with the encoding byte first.
std::string Utf16(uint8_t encoding, const std::vector<uint16_t>& units, bool bigEndian) {
    // The byte order is applied to the units alone; nothing in the result announces it. A test
    // that wants a byte order mark passes 0xFEFF as the first unit, which comes out as FF FE
    // little-endian and FE FF big-endian.
    std::string s(1, (char)encoding);
    for (uint16_t u : units) {
        s.push_back((char)(bigEndian ? u >> 8 : u & 0xFF));
        s.push_back((char)(bigEndian ? u & 0xFF : u >> 8));
    }
    return s;
}
// The size as a string, to be put in front of frame data as the data length indicator of version
// 2.4.
std::string Synchsafe(uint32_t v) {
    Bytes b;
    PutSynchsafe(b, v);
    return std::string(b.begin(), b.end());
}

// The defaults describe a plain version 2.3 tag, so a test names just what differs. Flags and
// contents are independent: setting 0x80 does not unsynchronise anything, and the test must also
// set unsyncBody or pass frames through Unsync. That freedom is what allows tags that contradict
// themselves.
struct TagSpec {
    int major = 3;
    uint8_t flags = 0;
    Bytes extended; // the extended header's bytes after its size word
    std::vector<Bytes> frames;
    size_t padding = 0;
    // Negative means the true size, so that 0 remains a size that can be declared.
    long sizeOverride = -1; // the tag size to declare, when not the true one
    bool unsyncBody = false; // unsynchronise everything after the tag header (versions 2.2, 2.3)
};

// Assembles the tag in file order and ends it with 16 bytes that belong to no tag. Tests that
// place a forged header directly after the last frame cut off exactly those 16 bytes, so their
// number cannot change here alone.
Bytes Tag(const TagSpec& t) {
    Bytes body;
    // In version 2.2 the bit 0x40 means a compressed tag and not an extended header, hence the
    // test of the major version.
    if (t.flags & 0x40 && t.major > 2) {
        // version 2.3: the bytes after the size word; 2.4: the whole header, synchsafe
        if (t.major == 4)
            PutSynchsafe(body, (uint32_t)t.extended.size() + 4);
        else
            Put32(body, (uint32_t)t.extended.size());
        // The declared size differs by version for the same bytes: 6 bytes are announced as 6 in
        // version 2.3, but as 10 in version 2.4, where the size word counts itself.
        body.insert(body.end(), t.extended.begin(), t.extended.end());
    }
    for (auto& f : t.frames) body.insert(body.end(), f.begin(), f.end());
    body.insert(body.end(), t.padding, 0);
    // Must come before the header is built, because the declared size counts the inserted zeros.
    // The 10 header bytes themselves are never unsynchronised.
    if (t.unsyncBody) body = Unsync(body);
    // Byte 3 is the major version and byte 5 the flags; the tests read the version back from index
    // 3.
    Bytes b{'I', 'D', '3', (unsigned char)t.major, 0, t.flags};
    PutSynchsafe(b, t.sizeOverride >= 0 ? (uint32_t)t.sizeOverride : (uint32_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    // a few bytes of "audio" after the tag
    for (int i = 0; i < 16; i++) b.push_back(i & 1 ? 0xFB : 0xFF);
    return b;
}

// The fixture gives each test its own camera and card. Files are written from the host through
// path and read on the camera through kCardPath, two names for one file. The record info lives
// through the whole test, and since SetBasicSongInfo does not release old texts, it has to be
// cleared before every further read.
class Id3 : public ::testing::Test {
protected:
    testkit::TempDir tmp{"id3card"}; // the card, removed with its files after the test
    void SetUp() override {
        // With an empty directory name the path would become /T.MP3 in the host's root, so the
        // set-up stops here.
        ASSERT_FALSE(tmp.path().empty());
        dir = tmp.path();
        path = dir + "/T.MP3";
        camera::Boot(dir);
        // Read and TearDown both clear the record, so it needs defined contents before the test
        // body runs.
        InitBasicSongInfo(&info);
    }
    // The order matters. The record gives up its texts first, so whatever is still outstanding is
    // a leak, and the counts are taken before Shutdown because they go through the simulator.
    // Every test of this fixture thus checks for leaks and open files without saying so.
    void TearDown() override {
        camera::On([&] { ClearBasicSongInfo(&info); });
        EXPECT_EQ(camera::Outstanding(), 0) << "blocks leaked";
        EXPECT_EQ(camera::OpenFiles(), 0) << "file left open";
        camera::Shutdown();
    }
    // Reads the card's T.MP3 into info on the camera.
    void ReadCard() {
        // Does not release earlier texts; the caller clears the record first. It is separate from
        // Read so that a failure can be armed after clearing and writing, with nothing but the
        // reader's own calls left to count.
        camera::On([&] { SetBasicSongInfo(&info, kCardPath); });
    }
    // Writes from the host, so it uses up none of the counted card reads. Opening with "wb"
    // empties the file, and no tail of a longer earlier case can be taken for an ID3v1 tag. An
    // empty vector leaves an empty file.
    void Write(const Bytes& b) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    // Clears and reads in one camera task. Called from code already on a camera task, it runs at
    // once, which the long loops below use.
    void Read(const Bytes& b) {
        Write(b);
        camera::On([&] {
            ClearBasicSongInfo(&info);
            SetBasicSongInfo(&info, kCardPath);
        });
    }
    // Keeps a missing field apart from an empty text, which a comparison of plain strings could
    // not do: null becomes "<null>", while an empty title stays "".
    static std::string S(const char* p) { return p ? p : "<null>"; }
    // The record holds exactly these fields (nullptr: the field is not given).
    void ExpectFields(const char* title, const char* artist, const char* album, uint32_t length) {
        EXPECT_EQ(S(info.title), S(title));
        EXPECT_EQ(S(info.artist), S(artist));
        EXPECT_EQ(S(info.album), S(album));
        EXPECT_EQ(info.length, length);
    }
    // The camera's name for the file that path names on the host; the file name in both must stay
    // the same.
    static constexpr const char* kCardPath = "/B/T.MP3";
    std::string dir, path;
    BasicSongInfo info;
};

// Holds pointers, not copies, of the expected texts. A string whose c_str() goes into a table must
// therefore be declared before the table and outlive it.
struct Case {
    const char* name;
    TagSpec tag;
    const char* title;
    const char* artist;
    const char* album;
    uint32_t length;
};

TEST_F(Id3, TableOfHandMadeTags) {
    // Expected fields are listed as title, artist, album, length. The frame after a faulty one
    // shows whether the loop went on: an unknown encoding, size 0 or size 1 costs that frame only,
    // whereas padding or a bad id hides the frames behind it. The 20 zero bytes stand between two
    // good frames for this reason. The text with inner zeros needs its length of 9 given, or it
    // would end at "Cut".
    const Case cases[] = {
        {"all four fields",
         {.frames = {Frame("TIT2", Latin1("Song")), Frame("TPE1", Latin1("Band")),
                     Frame("TALB", Latin1("Record")), Frame("TLEN", Latin1("123456"))}},
         "Song", "Band", "Record", 123456},
        {"the later of a pair wins: TALB then TOAL",
         {.frames = {Frame("TALB", Latin1("First")), Frame("TOAL", Latin1("Original"))}},
         nullptr, nullptr, "Original", 0},
        {"the later of a pair wins: TOPE then TPE1",
         {.frames = {Frame("TOPE", Latin1("Orig")), Frame("TPE1", Latin1("Perf"))}},
         nullptr, "Perf", nullptr, 0},
        {"an unknown encoding byte leaves the field, the next frame is read",
         {.frames = {Frame("TIT2", std::string("\x04t", 2)), Frame("TPE1", Latin1("B"))}},
         nullptr, "B", nullptr, 0},
        {"a frame of size 1 leaves the field",
         {.frames = {Frame("TIT2", std::string(1, '\0')), Frame("TALB", Latin1("A"))}},
         nullptr, nullptr, "A", 0},
        {"a frame of size 0 is skipped and the next one read",
         {.frames = {Frame("TIT2", ""), Frame("TPE1", Latin1("After"))}},
         nullptr, "After", nullptr, 0},
        {"compressed and encrypted frames are skipped",
         {.frames = {Frame("TIT2", Latin1("Packed"), 0x0080), Frame("TPE1", Latin1("Hidden"), 0x0040),
                     Frame("TALB", Latin1("Plain"))}},
         nullptr, nullptr, "Plain", 0},
        {"padding ends the loop",
         {.frames = {Frame("TIT2", Latin1("Before")), Bytes(20, 0), Frame("TPE1", Latin1("Beyond"))}},
         "Before", nullptr, nullptr, 0},
        {"text without a terminator gets one",
         {.frames = {Frame("TIT2", Latin1("NoZero"))}}, "NoZero", nullptr, nullptr, 0},
        {"text with a terminator and an early zero is cut there",
         {.frames = {Frame("TIT2", Latin1(std::string("Cut\0Rest\0", 9)))}}, "Cut", nullptr, nullptr, 0},
        {"unknown and ignored frames are passed over",
         {.frames = {Frame("TRCK", Latin1("3")), Frame("TMED", Latin1("CD")), Frame("TIT1", Latin1("G")),
                     Frame("APIC", std::string(5000, 'x')), Frame("TIT2", Latin1("Last"))}},
         "Last", nullptr, nullptr, 0},
        {"an extended header is skipped",
         {.flags = 0x40, .extended = Bytes{0, 0, 0, 0, 0, 0}, .frames = {Frame("TIT2", Latin1("Ext"))}},
         "Ext", nullptr, nullptr, 0},
        {"an extended header larger than the parse buffer is skipped",
         {.flags = 0x40, .extended = Bytes(40000, 0xAA), .frames = {Frame("TIT2", Latin1("Big"))}},
         "Big", nullptr, nullptr, 0},
        {"version 2.5 is not read",
         {.major = 5, .frames = {Frame("TIT2", Latin1("Five"))}}, nullptr, nullptr, nullptr, 0},
        {"a length that is no number leaves length 0",
         {.frames = {Frame("TLEN", Latin1("abc"))}}, nullptr, nullptr, nullptr, 0},
        {"a frame id with a lower-case letter ends the loop",
         {.frames = {Frame("TIT2", Latin1("One")), Frame("Tpe1", Latin1("x")), Frame("TALB", Latin1("y"))}},
         "One", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reads into the same record as the case before, so a field left over from that case would
        // show up as a wrong value here.
        Read(Tag(c.tag));
        ExpectFields(c.title, c.artist, c.album, c.length);
    }
}

// Versions 2.4 and 2.2, unsynchronisation, the frame flags that change the data, and the texts of
// UTF-16 and UTF-8, all given to the record as ISO-8859-1 with '?' for what it cannot show.
TEST_F(Id3, EveryVersionAndEncoding) {
    // The lengths are picked with the encoding byte added. 200 gives 201, which needs two
    // synchsafe bytes. 129 gives 130, or 0x82, whose top bit no synchsafe size has; with that bit
    // ignored it would be read as 2. 254 gives 255, so a 2.3 header holds FF followed by a zero
    // flag byte, and unsynchronising the tag inserts a zero inside the header itself.
    const std::string x200(200, 'x'), y129(129, 'y'), z254(254, 'z');
    // Latin-1 text that unsynchronisation changes: 0xFF before 0xE0 and at the end
    const std::string sync = "\xFF\xE0 \xFF";
    // Carries no mark and no terminator, so the reader has to find the byte order from where the
    // zero bytes lie.
    const std::vector<uint16_t> senor = {'S', 'e', 0xF1, 'o', 'r'};
    const Case cases[] = {
        {"2.4: synchsafe frame sizes (201 is 0x01 0x49, not 0x149)",
         {.major = 4, .frames = {Frame4("TIT2", Latin1(x200)), Frame4("TPE1", Latin1("After"))}},
         x200.c_str(), "After", nullptr, 0},
        {"2.4: a frame size written as 2.3's (a top bit set) is read as plain",
         {.major = 4, .frames = {Frame("TIT2", Latin1(y129)), Frame4("TPE1", Latin1("After"))}},
         y129.c_str(), "After", nullptr, 0},
        {"2.4: all four fields, UTF-8 beyond ISO-8859-1 as '?'",
         {.major = 4, .frames = {Frame4("TIT2", "\x03" "Caf\xC3\xA9 \xE2\x98\x95"), Frame4("TPE1", "\x03" "Bj\xC3\xB6rk"),
                                 Frame4("TALB", "\x03" "\xF0\x9F\x98\x80!"), Frame4("TLEN", "\x03" "98765")}},
         "Caf\xE9 ?", "Bj\xF6rk", "?!", 98765},
        {"2.4: UTF-16BE, with and without a mark",
         {.major = 4, .frames = {Frame4("TIT2", Utf16(2, {0x03A9, 'm', 'e', 'g', 'a'}, true)),
                                 Frame4("TPE1", Utf16(2, {0xFEFF, 'B', 0xE9}, true))}},
         "?mega", "B\xE9", nullptr, 0},
        {"2.4: a frame unsynchronised, with a data length indicator",
         {.major = 4, .frames = {Frame4("TIT2", Synchsafe(5) + Unsync(Latin1(sync)), 0x0003),
                                 Frame4("TPE1", Unsync(Latin1(sync)), 0x0002)}},
         sync.c_str(), sync.c_str(), nullptr, 0},
        {"2.4: the tag's unsynchronisation flag covers every frame",
         {.major = 4, .flags = 0x80, .frames = {Frame4("TIT2", Unsync(Latin1(sync))), Frame4("TALB", Latin1("A"))}},
         sync.c_str(), nullptr, "A", 0},
        {"2.4: a group byte before the data",
         {.major = 4, .frames = {Frame4("TIT2", "\x07" + Latin1("Grouped"), 0x0040)}}, "Grouped", nullptr, nullptr, 0},
        {"2.4: compressed and encrypted frames are skipped",
         {.major = 4, .frames = {Frame4("TIT2", Synchsafe(20) + "\x78\x9C", 0x0009), Frame4("TPE1", "\x80xyz", 0x0004),
                                 Frame4("TALB", Latin1("Plain"))}},
         nullptr, nullptr, "Plain", 0},
        {"2.4: an extended header, skipped by its synchsafe size",
         {.major = 4, .flags = 0x40, .extended = Bytes{1, 0x20, 0x05, 0x12, 0x34, 0x56, 0x78},
          .frames = {Frame4("TIT2", Latin1("Ext"))}},
         "Ext", nullptr, nullptr, 0},
        {"2.3: the whole tag unsynchronised, a frame header included (size 0xFF, then flags 0)",
         {.flags = 0x80, .frames = {Frame("TIT2", Latin1(z254)), Frame("TPE1", Latin1(sync)), Frame("TALB", Latin1("A"))},
          .unsyncBody = true},
         z254.c_str(), sync.c_str(), "A", 0},
        {"2.3: the whole tag unsynchronised, with an extended header",
         {.flags = 0xC0, .extended = Bytes{0, 0, 0, 0, 0, 0xFF}, .frames = {Frame("TIT2", Latin1(sync))}, .unsyncBody = true},
         sync.c_str(), nullptr, nullptr, 0},
        {"2.3: UTF-16 with a mark, little- and big-endian",
         {.frames = {Frame("TIT2", Utf16(1, {0xFEFF, 'S', 'e', 0xF1, 'o', 'r', 0}, false)),
                     Frame("TPE1", Utf16(1, {0xFEFF, 'S', 'e', 0xF1, 'o', 'r'}, true))}},
         "Se\xF1or", "Se\xF1or", nullptr, 0},
        {"2.3: UTF-16 without a mark, either byte order",
         {.frames = {Frame("TIT2", Utf16(1, senor, false)), Frame("TPE1", Utf16(1, senor, true))}},
         "Se\xF1or", "Se\xF1or", nullptr, 0},
        {"2.3: UTF-16: a surrogate pair is one '?', a text ends at its zero unit",
         {.frames = {Frame("TIT2", Utf16(1, {0xFEFF, 'a', 0xD83D, 0xDE00, 'b', 0x3A9, 0xDC00, 0, 'j', 'u', 'n', 'k'}, false))}},
         "a?b??", nullptr, nullptr, 0},
        {"UTF-8: a leading mark is dropped, broken sequences are '?'",
         {.major = 4, .frames = {Frame4("TIT2", "\x03\xEF\xBB\xBF" "a\xC3(b\x80\xE2\x82")}}, "a?(b??", nullptr, nullptr, 0},
        {"an empty UTF-16 text (a mark alone) is an empty title",
         {.frames = {Frame("TIT2", Utf16(1, {0xFEFF}, false))}}, "", nullptr, nullptr, 0},
        {"2.2: three-letter ids and 6-byte frame headers",
         {.major = 2, .frames = {Frame2("TT2", Latin1("Two")), Frame2("TP1", Latin1("Band")),
                                 Frame2("TAL", Utf16(1, {0xFEFF, 'L', 0xFC}, false)), Frame2("TLE", Latin1("1234")),
                                 Frame2("TIT2", Latin1("not a 2.2 id"))}},
         "Two", "Band", "L\xFC", 1234},
        {"2.2: the later of a pair wins (TP1 then TOA, TAL then TOT), padding ends the tag",
         {.major = 2, .frames = {Frame2("TP1", Latin1("Perf")), Frame2("TOA", Latin1("Orig")), Frame2("TAL", Latin1("Al")),
                                 Frame2("TOT", Latin1("Old"))},
          .padding = 10},
         nullptr, "Orig", "Old", 0},
        {"2.2: the whole tag unsynchronised",
         {.major = 2, .flags = 0x80, .frames = {Frame2("TT2", Latin1(sync)), Frame2("TP1", Latin1("B"))}, .unsyncBody = true},
         sync.c_str(), "B", nullptr, 0},
        {"2.2: a compressed tag is not read",
         {.major = 2, .flags = 0x40, .frames = {Frame2("TT2", Latin1("Two"))}}, nullptr, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read(Tag(c.tag));
        // All four fields are compared, including those expected to be null, so text that lands in
        // the wrong field is caught as well.
        ExpectFields(c.title, c.artist, c.album, c.length);
    }
}

// An ID3v1 tag: the last 128 bytes, "TAG" and 30 bytes each of title, artist and album.
Bytes V1(const std::string& title, const std::string& artist, const std::string& album, char pad = '\0') {
    Bytes b{'T', 'A', 'G'};
    for (const std::string* t : {&title, &artist, &album}) {
        // A text beyond 30 characters is cut and a shorter one filled with pad, so the three
        // fields take exactly 90 bytes. A text of 30 characters leaves no room for a terminator.
        std::string f = t->substr(0, 30);
        f.resize(30, pad);
        b.insert(b.end(), f.begin(), f.end());
    }
    std::string comment = "a comment of version 1.1";
    comment.resize(28, '\0');
    // The sizes must add up to 128: 3 for "TAG", 90 for the texts, 4 for the year, 28 for the
    // comment and 3 at the end. One byte more or less and the tag would no longer start where the
    // reader looks. The length 3 is given because the last literal starts with a zero.
    const std::string tail = "2001" + comment + std::string("\0\x07\x0C", 3); // year, comment, 0, track, genre
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}
// Joins the parts without gaps, so the last part ends the file, which is where an ID3v1 tag has to
// be.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The ID3v1 tag gives the fields that no ID3v2 tag gave, trimmed of trailing blanks and zeros.
TEST_F(Id3, Id3v1ForTheFieldsNoId3v2TagGave) {
    // The filler bytes contain neither "ID3" nor "TAG", so a tag can be found only where a case
    // puts one.
    const Bytes audio(417 * 3, 0x55), longAudio(100000, 0x33);
    const std::string t30(30, 'T');
    // Gives a title and a length but no artist or album, so one file shows both a field that ID3v2
    // keeps and fields left to ID3v1.
    const Bytes v2 = Tag({.major = 4, .frames = {Frame4("TIT2", "\x03V2 t\xC3\xAFtle"), Frame4("TLEN", Latin1("5000"))}});
    const Bytes v1 = V1("Title", "A", "B");
    // Blanks are trimmed at the end only, so "Title  x" keeps its inner ones, and a field of
    // nothing but blanks is null rather than empty. ID3v1 has no place for a length, which stays 0
    // unless an ID3v2 tag gave it. The shortened file is the tag without its first byte, 127 bytes
    // in all.
    struct {
        const char* name;
        Bytes file;
        const char *title, *artist, *album;
        uint32_t length;
    } cases[] = {
        {"only ID3v1, padded with zeros", Cat({audio, V1("Title", "Artist", "Album")}), "Title", "Artist", "Album", 0},
        {"only ID3v1, padded with blanks", Cat({audio, V1("Title  x", "A", "B", ' ')}), "Title  x", "A", "B", 0},
        {"30 characters without a terminator", Cat({audio, V1(t30, "", "  ", ' ')}), t30.c_str(), nullptr, nullptr, 0},
        {"ID3v2 first, ID3v1 for the rest", Cat({v2, audio, V1("v1 title", "v1 artist", "")}), "V2 t\xEFtle", "v1 artist",
         nullptr, 5000},
        {"the tail split between two reads", Cat({longAudio, V1("Far", "Away", "End")}), "Far", "Away", "End", 0},
        {"\"TAG\" one byte before the last 128", Cat({audio, V1("Title", "A", "B"), Bytes{0}}), nullptr, nullptr, nullptr, 0},
        {"a file shorter than 128 bytes", Bytes(v1.begin() + 1, v1.end()), nullptr, nullptr, nullptr, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Read(c.file);
        ExpectFields(c.title, c.artist, c.album, c.length);
    }
    // a read error while the file is read to its end: no field from what is not known to be the end
    for (long n = 2; n <= 4; n++) {
        SCOPED_TRACE(n);
        // Releases the texts of the round before, since ReadCard does not.
        camera::On([&] { ClearBasicSongInfo(&info); });
        Write(Cat({longAudio, V1("Far", "Away", "End")}));
        // Counted from this call, so it comes right before the read. The null title expected for n
        // = 4 also shows that a fourth read takes place: without it nothing would fail and "Far"
        // would be found.
        camera::FailRead(n); // read 1 is the ID3v2 header's
        ReadCard();
        EXPECT_EQ(info.title, nullptr);
        EXPECT_EQ(info.album, nullptr);
    }
}

TEST_F(Id3, NoTagAndMissingFileLeaveTheRecordCleared) {
    // Twelve bytes are enough for a tag header to be read and examined, but too few for an ID3v1
    // tag.
    Read(Bytes{0xFF, 0xFB, 0x90, 0x00, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(info.title, nullptr);
    BasicSongInfo other;
    other.title = (char*)"stale"; // SetBasicSongInfo clears without releasing
    // The record has to be reset even when the file cannot be opened; otherwise the caller would
    // go on to show, or release, the stale title.
    camera::On([&] { SetBasicSongInfo(&other, "/B/NO_SUCH.MP3"); });
    EXPECT_EQ(other.title, nullptr);
    EXPECT_EQ(other.length, 0u);
}

TEST_F(Id3, HelperOperations) {
    camera::On([&] {
        const unsigned char ss[4] = {0x7F, 0x7F, 0x7F, 0x7F};
        // Four times seven set bits make 28, the largest size the format can express.
        EXPECT_EQ(V2ItemSize(ss), 0x0FFFFFFF);
        const unsigned char top[4] = {0x80, 0x81, 0x00, 0x01}; // the top bits are ignored
        // Without their top bits the bytes are 00 01 00 01. The second byte counts in units of 1
        // << 14, which gives 16385.
        EXPECT_EQ(V2ItemSize(top), (1 << 14) | 1);
        EXPECT_EQ(ValidID3FrameTag("TIT2"), 1);
        EXPECT_EQ(ValidID3FrameTag("TIT "), 0);
        // Four real zero bytes are built because the check looks at a four-character id, as it
        // meets in padding; an empty literal would offer just one.
        EXPECT_EQ(ValidID3FrameTag(std::string(4, '\0').c_str()), 0);

        char* field = nullptr;
        const unsigned char unknown[3] = {4, 'a', 0};
        EXPECT_EQ(LoadTextFrame(&field, unknown, 3), ID3_UNKNOWN_ENCODING);
        EXPECT_EQ(field, nullptr);
        const unsigned char utf16[3] = {1, 'a', 0}; // UTF-16 without a mark: the zero says little-endian
        EXPECT_EQ(LoadTextFrame(&field, utf16, 3), 0);
        EXPECT_STREQ(field, "a");
        const unsigned char text[4] = {0, 'a', 'b', 'c'};
        // The field already holds "a", so this call has to release that text. TearDown finds the
        // block if it does not.
        EXPECT_EQ(LoadTextFrame(&field, text, 4), 0);
        EXPECT_STREQ(field, "abc");
        // With size 0 there is not even an encoding byte, so the call reports success and leaves
        // the old text in place.
        EXPECT_EQ(LoadTextFrame(&field, text, 0), 0) << "no encoding byte to read";
        EXPECT_STREQ(field, "abc");
        camera::FailAllocation(1);
        // The old text must survive a failed allocation, which means the new block has to be
        // obtained before the old one is released.
        EXPECT_EQ(LoadTextFrame(&field, text, 4), ID3_NO_TEXT_MEMORY);
        EXPECT_STREQ(field, "abc");
        // The field is a local variable that no record owns, so the test itself must release it
        // before the leak check.
        extern_free(field);
    });
}

TEST_F(Id3, CopyAndClearOwnTheirTexts) {
    Read(Tag({.frames = {Frame("TIT2", Latin1("T")), Frame("TPE1", Latin1("A")),
                         Frame("TLEN", Latin1("42"))}}));
    camera::On([&] {
        // One block each for title and artist. The length is a number in the record and takes no
        // block.
        EXPECT_EQ(camera::Outstanding(), 2);
        BasicSongInfo copy;
        CopyBasicSongInfo(&copy, &info);
        // Two more blocks: the copy has texts of its own, so either record can be cleared without
        // harming the other.
        EXPECT_EQ(camera::Outstanding(), 4);
        EXPECT_STREQ(copy.title, "T");
        EXPECT_NE(copy.title, info.title);
        EXPECT_EQ(copy.album, nullptr);
        EXPECT_EQ(copy.length, 42u);
        ClearBasicSongInfo(&copy);
        EXPECT_EQ(copy.title, nullptr);
        EXPECT_EQ(copy.length, 0u);
        // Clearing the copy gave back its two blocks and left those of info untouched.
        EXPECT_EQ(camera::Outstanding(), 2);

        // Relies on the title being the first text copied, since the failure hits the first malloc
        // from here. The artist must still be copied: one missing text does not end the copy.
        camera::FailAllocation(1); // the title cannot be copied: it is null in the copy
        CopyBasicSongInfo(&copy, &info);
        EXPECT_EQ(copy.title, nullptr);
        EXPECT_STREQ(copy.artist, "A");
        // The artist was copied despite the failure and still needs releasing.
        ClearBasicSongInfo(&copy);
    });
}

TEST_F(Id3, ReplacedTextsAreReleased) {
    Read(Tag({.frames = {Frame("TALB", Latin1("One")), Frame("TOAL", Latin1("Two")),
                         Frame("TALB", Latin1("Three"))}}));
    // TALB and TOAL fill the same field, so three texts are made for it and the last one stays.
    // The count of 1 shows that the two replaced texts were given back.
    EXPECT_STREQ(info.album, "Three");
    EXPECT_EQ(camera::Outstanding(), 1);
}

TEST_F(Id3, OutOfMemory) {
    // Frames are read through the parse buffer: the only allocations are the texts kept, and for a
    // text longer than that buffer the block that gathers it (32768 bytes, then doubled).
    const Bytes tag = Tag({.frames = {Frame("TIT2", Latin1("T")), Frame("TPE1", Latin1("A")),
                                      Frame("TALB", Latin1("B"))}});
    // 40001 bytes of frame data do not fit the first block of 32768, so it must grow once to
    // 65536. The mallocs then run: 1 title, 2 first block, 3 grown block, 4 album. The last case
    // depends on that numbering, and on the gathered block being kept as the artist's text without
    // a further copy.
    const Bytes longArtist = Tag({.frames = {Frame("TIT2", Latin1("T")), Frame("TPE1", Latin1(std::string(40000, 'a'))),
                                             Frame("TALB", Latin1("B"))}});
    // A failure for a short text loses that field alone, while one during the gathering of a long
    // text also ends the loop. The album tells the two apart: it is "B" in the first case and null
    // in the others.
    struct {
        const char* name;
        const Bytes& bytes;
        long failing;
        const char *title, *artist, *album;
    } cases[] = {
        {"the artist text: that field stays, the loop goes on (107)", tag, 2, "T", nullptr, "B"},
        {"a long artist's first block: the loop stops (104)", longArtist, 2, "T", nullptr, nullptr},
        {"a long artist's grown block: the loop stops (104)", longArtist, 3, "T", nullptr, nullptr},
        {"the album after a long artist", longArtist, 4, "T", "(40000 a)", nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera::On([&] { ClearBasicSongInfo(&info); });
        Write(c.bytes);
        // Armed after the clearing and the writing, so that the n-th malloc is the reader's n-th.
        camera::FailAllocation(c.failing);
        ReadCard();
        EXPECT_EQ(S(info.title), S(c.title));
        // The long text is replaced by a short label, so that a mismatch does not print 40000
        // characters.
        EXPECT_EQ(S(info.artist) == std::string(40000, 'a') ? "(40000 a)" : S(info.artist), S(c.artist));
        EXPECT_EQ(S(info.album), S(c.album));
    }
}

// A cover picture of 5 MB (and other large frames the reader does not keep) is passed over in the
// file: the heap holds no more than the texts kept, measured from the camera's allocation trace.
// Kept texts longer than the parse buffer are read whole, or cut at their first zero byte.
TEST_F(Id3, LargeFramesAreSkippedNotLoaded) {
    // The length 14 is given because the literal begins with a zero and holds more of them. The
    // first byte is also a valid encoding, so only the frame id tells the reader that this is no
    // text to keep.
    const std::string picture = std::string("\0image/jpeg\0\x03\0", 14) + std::string(5u << 20, '\xD8');
    const std::string longTitle(100000, 't');
    // A null title in this table means that just its length is compared, unlike in the tables
    // above where null means no title.
    struct {
        const char* name;
        std::vector<Bytes> frames;
        const char *title, *album;
        size_t titleLength;
        size_t heapBeyondTexts;
    } cases[] = {
        {"a 5 MB picture between the texts",
         {Frame("TIT2", Latin1("Cover")), Frame("APIC", picture), Frame("TALB", Latin1("Album")),
          Frame("TLEN", Latin1("1000"))},
         "Cover", "Album", 5, 64u << 10},
        {"a 5 MB private frame, then a compressed frame",
         {Frame("PRIV", picture), Frame("TPE1", Latin1("Band"), 0x0080), Frame("TIT2", Latin1("After"))},
         "After", nullptr, 5, 64u << 10},
        {"a 100000-character title", {Frame("TIT2", Latin1(longTitle)), Frame("TALB", Latin1("Album"))},
         nullptr, "Album", longTitle.size(), 64u << 10},
        {"a long title cut at its first zero byte",
         {Frame("TIT2", Latin1(std::string(40000, 'c') + std::string(1, '\0') + std::string(30000, 'x'))),
          Frame("TALB", Latin1("Album"))},
         nullptr, "Album", 40000, 64u << 10},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera::On([&] { ClearBasicSongInfo(&info); });
        Write(Tag({.frames = c.frames}));
        // The mark is set after the old record was cleared, so the measurement starts at zero held
        // bytes and covers this one read.
        camera::ResetLargest();
        ReadCard();
        // Has to stop the test, because strlen cannot take a null title.
        ASSERT_NE(info.title, nullptr);
        EXPECT_EQ(strlen(info.title), c.titleLength);
        if (c.title) {
            EXPECT_STREQ(info.title, c.title);
        }
        EXPECT_EQ(S(info.album), S(c.album));
        const camera::HeapUse use = camera::HeapSinceMark();
        // What is left after subtracting the kept texts is working memory. For the
        // 100000-character title the gathering block grows from 32768 to 65536 to 131072; while
        // the last two exist together, 65536 bytes are held beyond the text, which is exactly the
        // limit of 64 << 10.
        EXPECT_LE(use.peak - use.held, c.heapBeyondTexts) << "peak " << use.peak << ", texts kept " << use.held;
        // A doubled block may be up to twice as long as its text, hence the factor 2. The 64 bytes
        // leave room for the short album.
        EXPECT_LE(use.held, 2 * c.titleLength + 64) << "the texts kept";
    }
}

TEST_F(Id3, FailedReadsAreNeverData) {
    const Bytes tag = Tag({.frames = {Frame("TIT2", Latin1("T")), Frame("TPE1", Latin1("A"))}});
    // Written once for all five rounds, as a failed read does not change the file. At 50 bytes it
    // is too short for an ID3v1 tag, so nothing can fill the fields in another way.
    Write(tag);
    // Reads: tag header, TIT2 header, TIT2 data, TPE1 header, TPE1 data.
    for (long n = 1; n <= 5; n++) {
        SCOPED_TRACE(n);
        camera::On([&] { ClearBasicSongInfo(&info); });
        camera::FailRead(n);
        ReadCard();
        // The title is complete after read 3, so failures 1 to 3 lose it and 4 and 5 leave it in
        // place. The artist needs all five reads and is therefore null in every round.
        EXPECT_EQ(S(info.title), n <= 3 ? "<null>" : "T");
        EXPECT_EQ(info.artist, nullptr);
    }
}

TEST_F(Id3, HostileSizesCostNoMoreThanTheFileHolds) {
    struct Hostile {
        const char* name;
        Bytes bytes;
        const char* title;
    };
    // Declares the largest possible tag, so that the tag's own size does not stop the forged frame
    // and the end of the file has to.
    Bytes hugeFrame = Tag({.frames = {Frame("TIT2", Latin1("Kept"))}, .sizeOverride = 0x0FFFFFFF});
    // after the good frame, a frame header that claims 200 MB, then the end of the file
    Bytes claim200M{'T', 'P', 'E', '1'};
    Put32(claim200M, 200u << 20);
    claim200M.push_back(0);
    claim200M.push_back(0);
    // Removes the 16 bytes that Tag adds, which puts the forged header exactly where the next
    // frame is expected.
    hugeFrame.resize(hugeFrame.size() - 16);
    hugeFrame.insert(hugeFrame.end(), claim200M.begin(), claim200M.end());
    // Some data does follow the header, but 100 bytes against the 200 MB claimed, so a partial
    // read must not pass for a whole text.
    hugeFrame.insert(hugeFrame.end(), 100, 'z');

    // The TIT2 frame takes 10 + 5 = 15 bytes and leaves 15 of the declared 30. TPE1 needs 10 + 12
    // = 22, so its header fits and its text does not, although the file holds all of it.
    Bytes beyondTag = Tag({.frames = {Frame("TIT2", Latin1("Kept")), Frame("TPE1", Latin1("Long artist"))},
                           .sizeOverride = 30}); // TPE1 runs past the declared tag
    Bytes maxFrame = Tag({.frames = {Frame("TIT2", Latin1("Kept"))}, .sizeOverride = 0x0FFFFFFF});
    maxFrame.resize(maxFrame.size() - 16);
    // This size is a trap for 32-bit sums: taken as signed it is -1, and adding the 10 header
    // bytes wraps it round to 9.
    Bytes ff{'T', 'A', 'L', 'B', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    maxFrame.insert(maxFrame.end(), ff.begin(), ff.end());
    Bytes extHuge = Tag({.flags = 0x40, .extended = Bytes(6, 0), .frames = {Frame("TIT2", Latin1("x"))}});
    // Bytes 10 to 13 follow the tag header and are the size word of the extended header. They are
    // patched afterwards because Tag writes the true size there.
    extHuge[10] = extHuge[11] = extHuge[12] = extHuge[13] = 0xFF; // extended size 4 GB
    Bytes compressedHuge = Tag({.frames = {Frame("TIT2", Latin1("Kept"))}, .sizeOverride = 0x0FFFFFFF});
    compressedHuge.resize(compressedHuge.size() - 16);
    // Flag 0x0080 makes this a frame to be passed over, so the claimed size is used for skipping
    // instead of loading, and no data follows it in the file.
    Bytes c{'T', 'P', 'E', '1', 0x0F, 0, 0, 0, 0x00, 0x80};
    compressedHuge.insert(compressedHuge.end(), c.begin(), c.end());

    // versions 2.4 and 2.2: after a good frame, a header that claims more than the file holds
    auto claiming = [](int major, Bytes header) {
        // Puts a good title first, so a case can show that what was read before the forged header
        // is kept.
        Bytes b = Tag({.major = major, .frames = {major == 2 ? Frame2("TT2", Latin1("Kept")) : Frame4("TIT2", Latin1("Kept"))},
                       .sizeOverride = 0x0FFFFFFF});
        b.resize(b.size() - 16);
        b.insert(b.end(), header.begin(), header.end());
        b.insert(b.end(), 100, 0xFF); // bytes that unsynchronisation would shrink
        return b;
    };
    Bytes ext4 = Tag({.major = 4, .flags = 0x40, .extended = Bytes(2, 0), .frames = {Frame4("TIT2", Latin1("x"))}});
    // The same size word in synchsafe form: four times 0x7F is 268435455, the most it can hold.
    ext4[10] = ext4[11] = ext4[12] = ext4[13] = 0x7F; // extended header of 256 MB

    // "Kept" is expected where a good frame comes before the forged one. With a forged extended
    // header nothing can be read before it, so those titles are null.
    const Hostile cases[] = {
        {"a 2.4 frame claiming 256 MB", claiming(4, {'T', 'P', 'E', '1', 0x7F, 0x7F, 0x7F, 0x7F, 0, 0}), "Kept"},
        {"a 2.4 unsynchronised frame with a data length of 256 MB",
         claiming(4, {'T', 'P', 'E', '1', 0x7F, 0x7F, 0x7F, 0x7F, 0, 0x03, 0x7F, 0x7F, 0x7F, 0x7F, 0}), "Kept"},
        {"a 2.4 frame of size 0xFFFFFFFF (not synchsafe)", claiming(4, {'T', 'A', 'L', 'B', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), "Kept"},
        {"a 2.2 frame claiming 16 MB", claiming(2, {'T', 'P', '1', 0xFF, 0xFF, 0xFF}), "Kept"},
        {"a 2.4 extended header of 256 MB", ext4, nullptr},
        {"a frame claiming 200 MB in a short file", hugeFrame, "Kept"},
        {"a frame running past the declared tag", beyondTag, "Kept"},
        {"a frame of size 0xFFFFFFFF", maxFrame, "Kept"},
        {"an extended header of 4 GB", extHuge, nullptr},
        {"a compressed frame claiming 250 MB", compressedHuge, "Kept"},
    };
    for (const Hostile& h : cases) {
        SCOPED_TRACE(h.name);
        camera::ResetLargest();
        Read(h.bytes);
        EXPECT_EQ(S(info.title), S(h.title));
        EXPECT_EQ(info.artist, nullptr);
        // 65536 is the first gathering block doubled once. Requests that the heap refused are
        // counted too, so asking for 200 MB would fail this check even if the reader coped with
        // the null it got.
        EXPECT_LE(camera::LargestRequest(), 2u * 32768u) << "allocation driven by a size from the file";
    }
}

TEST_F(Id3, TruncatedEverywhereAndMutated) {
    // One tag for each version, each with a 70000-byte picture that spans more than two parse
    // buffers, placed so that the album comes after it. Many of the cuts below therefore fall
    // inside a frame that is being skipped.
    const std::vector<Bytes> tags = {
        Tag({.flags = 0x40, .extended = Bytes(6, 0),
             .frames = {Frame("TIT2", Latin1("Title")), Frame("TPE1", Latin1("Artist")), Frame("APIC", std::string(70000, 'p')),
                        Frame("TALB", Latin1("Album")), Frame("TLEN", Latin1("9"))},
             .padding = 32}),
        Tag({.major = 4, .flags = 0xC0, .extended = Bytes(2, 0),
             .frames = {Frame4("TIT2", Unsync(Utf16(1, {0xFEFF, 'T', 'i', 't', 'l', 'e'}, false)), 0x0002),
                        Frame4("TPE1", Synchsafe(7) + Latin1("Artist"), 0x0001),
                        Frame4("APIC", Unsync(std::string(70000, '\xFF')), 0x0002),
                        Frame4("TALB", "\x03" "Album"), Frame4("TLEN", Latin1("9"))},
             .padding = 32}),
        Tag({.major = 2, .flags = 0x80,
             .frames = {Frame2("TT2", Latin1("Title")), Frame2("TP1", Utf16(1, {'A', 'r', 't', 'i', 's', 't'}, true)),
                        Frame2("PIC", std::string(70000, '\xFF')), Frame2("TAL", Latin1("Album"))},
             .unsyncBody = true}),
    };
    // one camera task for all the reads (a task each would exhaust the camera's tasks)
    camera::On([&] {
    for (const Bytes& tag : tags) {
    SCOPED_TRACE("version 2." + std::to_string(tag[3]));
    // cut short at every length up to the end of the second frame, then in coarse steps
    for (size_t n = 0; n < tag.size(); n += (n < 80 ? 1 : 997)) {
        camera::ResetLargest();
        // Already on a camera task, so the nested call starts no new one. Up to 80 bytes the cut
        // moves by one, so it hits each byte of the headers and short texts; from there it goes
        // 1077, 2074 and so on.
        Read(Bytes(tag.begin(), tag.begin() + (long)n));
        // A missing title is fine, since its frame may have been cut off. What must not appear is
        // a part of it such as "Tit".
        if (info.title) {
            EXPECT_STREQ(info.title, "Title");
        }
        if (info.artist) {
            EXPECT_STREQ(info.artist, "Artist");
        }
        if (info.album) {
            EXPECT_STREQ(info.album, "Album");
        }
        // The limit grows with the bytes really present, not with the sizes declared: a file cut
        // at 50000 bytes allows 100000, one below 16384 allows the fixed 32768.
        EXPECT_LE(camera::LargestRequest(), std::max<size_t>(32768, 2 * n));
    }
    }
    });
    // deterministic mutations of small tags: no crash, no out-of-bounds access, nothing leaked
    const Bytes smalls[] = {
        Tag({.frames = {Frame("TIT2", Latin1("Title")), Frame("TLEN", Latin1("77")), Frame("TALB", Latin1("Album"))}}),
        Tag({.major = 4, .frames = {Frame4("TIT2", Synchsafe(6) + Unsync(Latin1("T\xFF\xE0tl")), 0x0003),
                                    Frame4("TPE1", Utf16(1, {0xFEFF, 'A', 0xD800}, true)), Frame4("TALB", "\x03\xC3\xA9")}}),
        Tag({.major = 2, .flags = 0x80, .frames = {Frame2("TT2", Latin1("T\xFF")), Frame2("TLE", Latin1("77"))},
             .unsyncBody = true}),
    };
    // A fixed seed makes a failing round come back on the next run.
    uint32_t seed = 12345;
    // Advances the seed and returns it without its low 8 bits, which repeat after short periods in
    // a generator of this kind.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    camera::On([&] {
    for (int round = 0; round < 4500; round++) {
        // Takes a fresh copy, so edits do not pile up; each of the three tags gets 1500 rounds.
        Bytes m = smalls[round % 3];
        int edits = 1 + next() % 4;
        // The right side of an assignment is evaluated first since C++17, so the new value is
        // drawn before the position. Changing this line changes all later mutations. Two edits may
        // hit the same byte.
        for (int e = 0; e < edits; e++) m[next() % m.size()] = (unsigned char)next();
        camera::ResetLargest();
        Read(m);
        // No texts are compared, because an edit may rightly change them. The checks are this
        // limit and the leak and open-file counts in TearDown.
        EXPECT_LE(camera::LargestRequest(), 2u * 32768u);
    }
    });
}

// Tags written by a real tagger read back exactly.
TEST_F(Id3, TagsWrittenByDebiansId3v2) {
    if (!testkit::have_tool("id3v2")) GTEST_SKIP() << "id3v2 is not installed";
    Bytes audio;
    for (int i = 0; i < 4; i++) {
        Bytes f{0xFF, 0xFB, 0x90, 0x64};
        f.resize(417, 0);
        audio.insert(audio.end(), f.begin(), f.end());
    }
    // Written once; the second pass has id3v2 replace the tag of the first, so old values that
    // survive would be noticed.
    Write(audio);
    struct T {
        const char *title, *artist, *album, *len;
    } tags[] = {{"Night Train", "The Examples", "Tracks & Tones", "187000"},
                {"A", "Ünïcödé-frei Latin-1?", "x", "1"}};
    for (auto& t : tags) {
        ASSERT_EQ(testkit::run({"id3v2", "--id3v2-only", "-t", t.title, "-a", t.artist, "-A", t.album,
                                "--TLEN", t.len, path}),
                  0)
            << t.title;
        FILE* f = std::fopen(path.c_str(), "rb");
        unsigned char head[4] = {};
        ASSERT_EQ(std::fread(head, 1, 4, f), 4u);
        std::fclose(f);
        // The comparison is meant for version 2.3. Another major version would make the case test
        // something else, so it stops here.
        ASSERT_EQ(head[3], 3) << "id3v2 wrote another major version";
        camera::On([&] {
            ClearBasicSongInfo(&info);
            SetBasicSongInfo(&info, kCardPath);
        });
        EXPECT_STREQ(info.title, t.title);
        EXPECT_STREQ(info.album, t.album);
        EXPECT_EQ(info.length, (uint32_t)std::stoul(t.len));
        // id3v2 converts its UTF-8 arguments to Latin-1 where it can; compare only plain ASCII
        if (std::string(t.artist).find('\xC3') == std::string::npos) {
            EXPECT_STREQ(info.artist, t.artist);
        } else {
            EXPECT_NE(info.artist, nullptr);
        }
    }
}

// A UTF-8 text as the record shows it: ISO-8859-1, '?' for each character beyond it.
std::string Latin1Of(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        // The number of continuation bytes that the lead byte announces, or -1 for a byte that
        // cannot start a character.
        int more = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        uint32_t cp = more == 0 ? c : more == 1 ? (c & 0x1F) : more == 2 ? (c & 0x0F) : (c & 0x07);
        i++;
        // Traced for C3 A9: the lead byte leaves 3, and 3 << 6 | 0x29 is 0xE9, which ISO-8859-1
        // can show. E2 98 95 gives 0x2615 and becomes '?'. Continuation bytes are not checked, so
        // the input should be well-formed UTF-8.
        for (int k = 0; k < more && i < utf8.size(); k++, i++) cp = cp << 6 | ((unsigned char)utf8[i] & 0x3F);
        out.push_back(more < 0 || cp > 0xFF ? '?' : (char)cp);
    }
    return out;
}

// ffprobe's view of a file's title, artist and album (UTF-8), "" for each it does not show.
struct View {
    // Plain strings, so a tag that is absent and one that is empty look the same; users of this
    // type must treat "" as not shown.
    std::string title, artist, album;
};
View Ffprobe(const std::string& path) {
    View v;
    int status = -1;
    // With nw=1 the section lines are left out and a tag is printed as, for example,
    // "TAG:title=Song". The path stands between single quotes and so must not contain one.
    const std::string out = testkit::shell("ffprobe -v error -show_entries format_tags=title,artist,album -of "
                                           "default=nw=1 '" + path + "'", &status);
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // The last line may lack its newline; it is then taken up to the end of the output.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        for (auto [key, field] : {std::pair<const char*, std::string*>{"TAG:title=", &v.title}, {"TAG:artist=", &v.artist},
                                  {"TAG:album=", &v.album}})
            if (line.rfind(key, 0) == 0) *field = line.substr(strlen(key));
    }
    return v;
}

// Tags written by Debian's ffmpeg (version 2.3 with UTF-16 texts, version 2.4 with UTF-8 and
// synchsafe sizes beyond 127) and ID3v1 tags written by id3v2, read as ffprobe reads them.
TEST_F(Id3, TagsWrittenByFfmpegAndId3v2ReadAsFfprobeReadsThem) {
    for (const char* tool : {"ffmpeg", "ffprobe", "id3v2"})
        if (!testkit::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    // A file apart from path, because ffmpeg cannot write to the file it reads from. It lies on
    // the card's directory and is removed with it.
    const std::string source = dir + "/source.mp2";
    {
        Bytes audio;
        for (int i = 0; i < 4; i++) {
            Bytes f{0xFF, 0xFB, 0x90, 0x64};
            f.resize(417, 0);
            audio.insert(audio.end(), f.begin(), f.end());
        }
        FILE* f = std::fopen(source.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(audio.data(), 1, audio.size(), f);
        std::fclose(f);
    }
    // Comes to 200 bytes of UTF-8, so the frame size does not fit one synchsafe byte, and its last
    // character is one the record must show as '?'.
    const std::string longTitle = "Caf\xC3\xA9 " + std::string(190, 'x') + " \xE2\x98\x95";
    struct {
        const char* name;
        int version;       // the ID3v2 version ffmpeg writes; 0: none, id3v2 writes an ID3v1 tag
        uint8_t encoding;  // the text encoding ffmpeg gives the title
        std::string title, artist, album;
    } cases[] = {
        {"2.3, UTF-16", 3, 1, "Se\xC3\xB1or \xCE\xA9mega \xF0\x9F\x98\x80", "Bj\xC3\xB6rk", "Plain album"},
        {"2.4, UTF-8, a frame longer than 127 bytes", 4, 3, longTitle, "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "Caf\xC3\xA9"},
        {"ID3v1 only", 0, 0, "Only ID3v1 here", "Somebody", "Some album"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.version > 0) {
            ASSERT_EQ(testkit::run({"ffmpeg", "-v", "error", "-y", "-i", source, "-c", "copy", "-f", "mp3", "-id3v2_version",
                                    std::to_string(c.version), "-write_id3v1", "0", "-metadata", "title=" + c.title,
                                    "-metadata", "artist=" + c.artist, "-metadata", "album=" + c.album, path}),
                      0);
            Bytes head;
            ASSERT_TRUE(testkit::read_file(path, &head));
            // Makes sure that the bytes examined next exist.
            ASSERT_GT(head.size(), 21u);
            ASSERT_EQ(head[3], c.version) << "ffmpeg wrote another version";
            // The first frame starts at byte 10, and its 10-byte header puts the encoding byte at
            // 20. These checks confirm that ffmpeg wrote the form named in the case; otherwise a
            // pass would prove nothing about that encoding.
            ASSERT_EQ(std::string(head.begin() + 10, head.begin() + 14), "TIT2");
            ASSERT_EQ(head[20], c.encoding) << "ffmpeg chose another text encoding";
        } else {
            // Starts again from the untagged source, since path still holds the ID3v2 tag of the
            // case before and its fields would win over ID3v1.
            ASSERT_EQ(testkit::run({"cp", source, path}), 0);
            ASSERT_EQ(testkit::run({"id3v2", "-1", "-t", c.title, "-a", c.artist, "-A", c.album, path}), 0);
        }
        const View v = Ffprobe(path);
        // Compares ffprobe with the text that was asked for, before ffprobe serves as the measure
        // for the reader.
        EXPECT_EQ(Latin1Of(v.title), Latin1Of(c.title)) << "ffprobe reads another title";
        camera::On([&] {
            ClearBasicSongInfo(&info);
            SetBasicSongInfo(&info, kCardPath);
        });
        EXPECT_EQ(S(info.title), Latin1Of(v.title));
        EXPECT_EQ(S(info.artist), Latin1Of(v.artist));
        EXPECT_EQ(S(info.album), Latin1Of(v.album));
    }
}

// id3v2's view of a file (id3lib: both tags, listed apart) merged as the reader merges them: the
// ID3v2 frames first, the later of a pair winning, then the ID3v1 texts for the fields still empty.
View Id3v2Listing(const std::string& path) {
    const std::string out = testkit::shell("id3v2 -l '" + path + "'");
    View v2, v1;
    size_t at = 0;
    // Removes trailing blanks only, the padding that the ID3v1 columns of the listing bring with
    // them.
    auto trim = [](std::string t) {
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    };
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        const size_t text = line.find("): ");
        // Accepts lines of the form "TIT2 (description): value": a four-letter id, a blank and a
        // bracket. The size is tested before positions 4 and 5 are looked at.
        if (text != std::string::npos && line.size() > 5 && line[4] == ' ' && line[5] == '(') {
            const std::string id = line.substr(0, 4), value = line.substr(text + 3);
            if (id == "TIT2") v2.title = value;
            // Both ids assign to one field in the order listed, so the later frame wins here just
            // as it does in the reader.
            if (id == "TPE1" || id == "TOPE") v2.artist = value;
            if (id == "TALB" || id == "TOAL") v2.album = value;
        }
        if (line.rfind("Title  : ", 0) == 0) {
            // Title and artist share a line, and both labels are 9 characters long. Without an
            // artist the find gives npos; npos - 9 is still a huge count, so substr takes the rest
            // of the line as the title.
            const size_t artist = line.find(" Artist: ");
            v1.title = trim(line.substr(9, artist - 9));
            if (artist != std::string::npos) v1.artist = trim(line.substr(artist + 9));
        }
        if (line.rfind("Album  : ", 0) == 0) v1.album = trim(line.substr(9, line.find(" Year: ") - 9));
    }
    // Fills gaps field by field, so one result may mix a title from ID3v2 with an album from
    // ID3v1.
    if (v2.title.empty()) v2.title = v1.title;
    if (v2.artist.empty()) v2.artist = v1.artist;
    if (v2.album.empty()) v2.album = v1.album;
    return v2;
}

// The real files of Debian packages: each shows the title, artist and album that id3v2's listing
// gives, and ffprobe's where it shows one. Most of them carry only an ID3v1 tag, or ID3v2 frames
// for some fields and an ID3v1 tag for the others.
TEST_F(Id3, RealFilesShowWhatIndependentReadersShow) {
    NEED_REALWORLD();
    const std::vector<std::string> files = testkit::realworld_files();
    for (const char* tool : {"ffprobe", "id3v2"})
        if (!testkit::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    int mpeg = 0, titled = 0;
    for (const std::string& file : files) {
        // Skipped before counting, so that mpeg holds only the files really compared.
        if (accuracy::is_pcm_wav(file)) continue; // no MPEG audio, no tag
        SCOPED_TRACE(file);
        mpeg++;
        // Each file is copied over the same card file, while the two tools read the original.
        ASSERT_EQ(testkit::run({"cp", file, path}), 0);
        camera::On([&] {
            ClearBasicSongInfo(&info);
            SetBasicSongInfo(&info, kCardPath);
        });
        const View listed = Id3v2Listing(file), probed = Ffprobe(file);
        // An empty listing entry must be a null field in the record, so a text the reader made up
        // is caught as well as one it missed.
        EXPECT_EQ(S(info.title), listed.title.empty() ? "<null>" : Latin1Of(listed.title));
        EXPECT_EQ(S(info.artist), listed.artist.empty() ? "<null>" : Latin1Of(listed.artist));
        EXPECT_EQ(S(info.album), listed.album.empty() ? "<null>" : Latin1Of(listed.album));
        // Compared only where ffprobe shows something: its silence about a field is not taken as
        // proof that the file has none.
        if (!probed.title.empty()) {
            EXPECT_EQ(S(info.title), Latin1Of(probed.title)) << "ffprobe shows another title";
        }
        if (!probed.artist.empty()) {
            EXPECT_EQ(S(info.artist), Latin1Of(probed.artist)) << "ffprobe shows another artist";
        }
        titled += info.title != nullptr;
    }
    // Without this check the test would pass on a list that holds no MPEG audio at all.
    EXPECT_GT(mpeg, 0);
    std::printf("  %d real MPEG audio files, %d with a title\n", mpeg, titled);
}

} // namespace

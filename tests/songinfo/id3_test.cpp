// The ID3v2.3 song-information reader, run on the simulated camera (files from its card, memory
// from its heap): hand-made tags, tags written by Debian's id3v2, hostile and truncated tags,
// out-of-memory and read failures, and ownership of the record's texts.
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
#include "tests/songinfo/camera_services.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

extern "C" void sim_free(void*);

namespace {

void extern_free(void* p) { sim_free(p); }

using Bytes = std::vector<unsigned char>;

// Appends v with the high byte first, the order of frame sizes in ID3v2.3: 200u << 20 becomes 0C
// 80 00 00.
void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((unsigned char)(v >> s));
}
// Appends v as four bytes of seven bits each with the top bit clear, as the tag size is stored:
// 300 is 2 * 128 + 44 and becomes 00 00 02 2C. Bits above the lowest 28 are lost, so 0x0FFFFFFF is
// the largest size that can be declared.
void PutSynchsafe(Bytes& b, uint32_t v) {
    for (int s = 21; s >= 0; s -= 7) b.push_back((unsigned char)((v >> s) & 0x7F));
}
// Builds a ten-byte frame header and the data behind it. The size field counts the data alone, and
// data is taken as it stands, so a text frame needs its encoding byte from Latin1: Frame("TIT2",
// Latin1("T")) declares size 2 and is 12 bytes long. id must point to at least four characters.
Bytes Frame(const char* id, const std::string& data, uint16_t flags = 0) {
    Bytes b(id, id + 4);
    Put32(b, (uint32_t)data.size());
    b.push_back((unsigned char)(flags >> 8));
    b.push_back((unsigned char)flags);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
// Puts the encoding byte 0 in front of the text and adds no terminator, so "Song" gives five bytes
// and the reader has to end the string itself.
std::string Latin1(const std::string& text) { return std::string(1, '\0') + text; }

// The defaults describe a well-formed version 2.3 tag, so a test names just the fields it bends.
// Designated initializers must keep the order of declaration here.
struct TagSpec {
    int major = 3;
    uint8_t flags = 0;
    Bytes extended; // the extended header's bytes after its size word
    std::vector<Bytes> frames;
    size_t padding = 0;
    long sizeOverride = -1; // the tag size to declare, when not the true one
};

// Lays out header, optional extended header, frames and padding, then 16 bytes that stand outside
// the tag. The declared size is taken from the body, so it leaves out the ten header bytes and
// those last 16.
Bytes Tag(const TagSpec& t) {
    Bytes body;
    // The extended bytes are written only when flag 0x40 is set. Their size word does not count
    // itself: six extended bytes give 00 00 00 06 and take ten bytes of the body.
    if (t.flags & 0x40) {
        Put32(body, (uint32_t)t.extended.size());
        body.insert(body.end(), t.extended.begin(), t.extended.end());
    }
    for (auto& f : t.frames) body.insert(body.end(), f.begin(), f.end());
    body.insert(body.end(), t.padding, 0);
    Bytes b{'I', 'D', '3', (unsigned char)t.major, 0, t.flags};
    // Any value from 0 up overrides the true size, which is why the default is -1: a declared size
    // of 0 stays possible.
    PutSynchsafe(b, t.sizeOverride >= 0 ? (uint32_t)t.sizeOverride : (uint32_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    // a few bytes of "audio" after the tag
    for (int i = 0; i < 16; i++) b.push_back(i & 1 ? 0xFB : 0xFF);
    return b;
}

// Boots the camera over a fresh folder for each test and keeps one record, info, through it. Calls
// that read or clear the record run inside camera::On. TearDown releases the record and then
// checks that no block and no file is left, so every test of the fixture is a leak test too.
class Id3 : public ::testing::Test {
protected:
    testkit::TempDir tmp{"id3card"}; // the card, removed with its files after the test
    void SetUp() override {
        ASSERT_FALSE(tmp.path().empty());
        dir = tmp.path();
        path = dir + "/T.MP3";
        camera::Boot(dir);
        InitBasicSongInfo(&info);
    }
    void TearDown() override {
        // The record must be cleared before the count below, or the texts of the last read would
        // be taken for leaks.
        camera::On([&] { ClearBasicSongInfo(&info); });
        EXPECT_EQ(camera::Outstanding(), 0) << "blocks leaked";
        EXPECT_EQ(camera::OpenFiles(), 0) << "file left open";
        camera::Shutdown();
    }
    // Reads the card's T.MP3 into info on the camera.
    void ReadCard() {
        // Does not release the texts info already holds, and SetBasicSongInfo drops the old
        // pointers, so callers run ClearBasicSongInfo first. It is apart from Read so that a test
        // can arm a failure or reset the heap figures just before the reader starts.
        camera::On([&] { SetBasicSongInfo(&info, kCardPath); });
    }
    void Write(const Bytes& b) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An empty vector may have a null data(); opening with "wb" has already made the empty
        // file.
        if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    // Replaces the card's file and reads it into a cleared record. The clear comes first because
    // SetBasicSongInfo overwrites the pointers without freeing what they point to.
    void Read(const Bytes& b) {
        Write(b);
        camera::On([&] {
            ClearBasicSongInfo(&info);
            SetBasicSongInfo(&info, kCardPath);
        });
    }
    // Makes a null text comparable and printable, and keeps it distinct from an empty one, which
    // stays "".
    static std::string S(const char* p) { return p ? p : "<null>"; }
    // The camera's name for the file that path names on the host; the two must end in the same
    // file name.
    static constexpr const char* kCardPath = "/B/T.MP3";
    std::string dir, path;
    BasicSongInfo info;
};

// One tag and the record expected from it. A null text means that the field must stay null, and
// length 0 that no length was taken.
struct Case {
    const char* name;
    TagSpec tag;
    const char* title;
    const char* artist;
    const char* album;
    uint32_t length;
};

TEST_F(Id3, TableOfHandMadeTags) {
    // Texts with zero bytes inside are built with an explicit length, since a plain literal would
    // stop at the first zero: the 9 in the "Cut" case covers "Cut", a zero, "Rest" and a zero. The
    // 40000 extended bytes are chosen to exceed the 32768-byte parse buffer.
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
        {"encoding byte 1 leaves the field, the next frame is read",
         {.frames = {Frame("TIT2", std::string("\x01\xFF\xFEt\0", 5)), Frame("TPE1", Latin1("B"))}},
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
        {"version 2.4 is not read",
         {.major = 4, .frames = {Frame("TIT2", Latin1("Four"))}}, nullptr, nullptr, nullptr, 0},
        {"version 2.2 is not read",
         {.major = 2, .frames = {Frame("TIT2", Latin1("Two"))}}, nullptr, nullptr, nullptr, 0},
        {"a length that is no number leaves length 0",
         {.frames = {Frame("TLEN", Latin1("abc"))}}, nullptr, nullptr, nullptr, 0},
        {"a frame id with a lower-case letter ends the loop",
         {.frames = {Frame("TIT2", Latin1("One")), Frame("Tpe1", Latin1("x")), Frame("TALB", Latin1("y"))}},
         "One", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read clears the record first, so a text found afterwards comes from this case and not
        // from the one before.
        Read(Tag(c.tag));
        EXPECT_EQ(S(info.title), S(c.title));
        EXPECT_EQ(S(info.artist), S(c.artist));
        EXPECT_EQ(S(info.album), S(c.album));
        EXPECT_EQ(info.length, c.length);
    }
}

TEST_F(Id3, NoTagAndMissingFileLeaveTheRecordCleared) {
    // The file does not begin with "ID3", so there is no tag to read.
    Read(Bytes{0xFF, 0xFB, 0x90, 0x00, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(info.title, nullptr);
    BasicSongInfo other;
    other.title = (char*)"stale"; // SetBasicSongInfo clears without releasing
    // No text is loaded for a missing file, so other holds no block and needs no
    // ClearBasicSongInfo afterwards.
    camera::On([&] { SetBasicSongInfo(&other, "/B/NO_SUCH.MP3"); });
    EXPECT_EQ(other.title, nullptr);
    EXPECT_EQ(other.length, 0u);
}

TEST_F(Id3, HelperOperations) {
    camera::On([&] {
        const unsigned char ss[4] = {0x7F, 0x7F, 0x7F, 0x7F};
        // Four bytes with seven bits each give 28 set bits, 0x0FFFFFFF.
        EXPECT_EQ(V2ItemSize(ss), 0x0FFFFFFF);
        const unsigned char top[4] = {0x80, 0x81, 0x00, 0x01}; // the top bits are ignored
        // Without their top bits the bytes are 0, 1, 0, 1. The second is worth 1 << 14 and the
        // last 1, together 16385.
        EXPECT_EQ(V2ItemSize(top), (1 << 14) | 1);
        EXPECT_EQ(ValidID3FrameTag("TIT2"), 1);
        // A space is refused in an id, and so are the zero bytes below, which is how padding is
        // told from a frame.
        EXPECT_EQ(ValidID3FrameTag("TIT "), 0);
        EXPECT_EQ(ValidID3FrameTag(std::string(4, '\0').c_str()), 0);

        char* field = nullptr;
        const unsigned char utf16[3] = {1, 'a', 0};
        EXPECT_EQ(LoadTextFrame(&field, utf16, 3), ID3_NOT_LATIN1);
        EXPECT_EQ(field, nullptr);
        const unsigned char text[4] = {0, 'a', 'b', 'c'};
        // The size includes the encoding byte, so 4 covers the 0 and "abc". The text has no
        // terminator in the source array, yet the field must be a proper C string.
        EXPECT_EQ(LoadTextFrame(&field, text, 4), 0);
        EXPECT_STREQ(field, "abc");
        EXPECT_EQ(LoadTextFrame(&field, text, 0), 0) << "no encoding byte to read";
        EXPECT_STREQ(field, "abc");
        // With the next allocation refused, the old "abc" must survive: the field may be replaced
        // only once the new text has its memory.
        camera::FailAllocation(1);
        EXPECT_EQ(LoadTextFrame(&field, text, 4), ID3_NO_TEXT_MEMORY);
        EXPECT_STREQ(field, "abc");
        // The field belongs to this test and not to info, so TearDown would count it as a leak if
        // it were not freed here.
        extern_free(field);
    });
}

TEST_F(Id3, CopyAndClearOwnTheirTexts) {
    Read(Tag({.frames = {Frame("TIT2", Latin1("T")), Frame("TPE1", Latin1("A")),
                         Frame("TLEN", Latin1("42"))}}));
    camera::On([&] {
        // The title and the artist take one block each; the length is a plain number and takes
        // none.
        EXPECT_EQ(camera::Outstanding(), 2);
        BasicSongInfo copy;
        CopyBasicSongInfo(&copy, &info);
        EXPECT_EQ(camera::Outstanding(), 4);
        EXPECT_STREQ(copy.title, "T");
        // The copy must have its own block. A shared pointer would be freed twice, once with the
        // copy and once with info in TearDown, and sim_free aborts on the second.
        EXPECT_NE(copy.title, info.title);
        EXPECT_EQ(copy.album, nullptr);
        EXPECT_EQ(copy.length, 42u);
        ClearBasicSongInfo(&copy);
        EXPECT_EQ(copy.title, nullptr);
        EXPECT_EQ(copy.length, 0u);
        // Clearing the copy gives back its two blocks and leaves those of info alone.
        EXPECT_EQ(camera::Outstanding(), 2);

        camera::FailAllocation(1); // the title cannot be copied: it is null in the copy
        CopyBasicSongInfo(&copy, &info);
        // The title is the first text copied, so it meets the failure, and the copy goes on with
        // the artist.
        EXPECT_EQ(copy.title, nullptr);
        EXPECT_STREQ(copy.artist, "A");
        ClearBasicSongInfo(&copy);
    });
}

TEST_F(Id3, ReplacedTextsAreReleased) {
    Read(Tag({.frames = {Frame("TALB", Latin1("One")), Frame("TOAL", Latin1("Two")),
                         Frame("TALB", Latin1("Three"))}}));
    // The last of the three album frames wins. One outstanding block shows that "One" and "Two"
    // were freed when they were replaced; otherwise there would be three.
    EXPECT_STREQ(info.album, "Three");
    EXPECT_EQ(camera::Outstanding(), 1);
}

TEST_F(Id3, OutOfMemory) {
    // Frames are read through the parse buffer: the only allocations are the texts kept, and for a
    // text longer than that buffer the block that gathers it (32768 bytes, then doubled).
    const Bytes tag = Tag({.frames = {Frame("TIT2", Latin1("T")), Frame("TPE1", Latin1("A")),
                                      Frame("TALB", Latin1("B"))}});
    // Its allocations in order are the title (1), the artist's block of 32768 bytes (2), the block
    // doubled to 65536, which holds the 40000 characters (3), and the album (4). The failing
    // numbers in the table refer to this order; in the short tag the artist is number 2 and the
    // album 3.
    const Bytes longArtist = Tag({.frames = {Frame("TIT2", Latin1("T")), Frame("TPE1", Latin1(std::string(40000, 'a'))),
                                             Frame("TALB", Latin1("B"))}});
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
        // Armed after the clear and the write, directly before the read, so that number 1 is the
        // reader's first allocation.
        camera::FailAllocation(c.failing);
        ReadCard();
        EXPECT_EQ(S(info.title), S(c.title));
        // The long artist is shown as a short mark, so a mismatch does not print 40000 characters.
        EXPECT_EQ(S(info.artist) == std::string(40000, 'a') ? "(40000 a)" : S(info.artist), S(c.artist));
        EXPECT_EQ(S(info.album), S(c.album));
    }
}

// A cover picture of 5 MB (and other large frames the reader does not keep) is passed over in the
// file: the heap holds no more than the texts kept, measured from the camera's allocation trace.
// Kept texts longer than the parse buffer are read whole, or cut at their first zero byte.
TEST_F(Id3, LargeFramesAreSkippedNotLoaded) {
    // The length 14 keeps the zero bytes in the picture's header: encoding, "image/jpeg", zero,
    // type, zero. 5 MB of picture data follow.
    const std::string picture = std::string("\0image/jpeg\0\x03\0", 14) + std::string(5u << 20, '\xD8');
    const std::string longTitle(100000, 't');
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
        camera::ResetLargest();
        ReadCard();
        // Stops here on a null title, because strlen below would read through it.
        ASSERT_NE(info.title, nullptr);
        EXPECT_EQ(strlen(info.title), c.titleLength);
        // The cases with a long title give null here and are checked by length alone.
        if (c.title) {
            EXPECT_STREQ(info.title, c.title);
        }
        EXPECT_EQ(S(info.album), S(c.album));
        const camera::HeapUse use = camera::HeapSinceMark();
        EXPECT_LE(use.peak - use.held, c.heapBeyondTexts) << "peak " << use.peak << ", texts kept " << use.held;
        // A gathered text may stay in a block grown by doubling, so up to twice its length is
        // allowed: 100000 characters need 131072 bytes, within 200064. The 64 covers the
        // terminators and the short album.
        EXPECT_LE(use.held, 2 * c.titleLength + 64) << "the texts kept";
    }
}

TEST_F(Id3, FailedReadsAreNeverData) {
    const Bytes tag = Tag({.frames = {Frame("TIT2", Latin1("T")), Frame("TPE1", Latin1("A"))}});
    Write(tag);
    // Reads: tag header, TIT2 header, TIT2 data, TPE1 header, TPE1 data.
    for (long n = 1; n <= 5; n++) {
        SCOPED_TRACE(n);
        camera::On([&] { ClearBasicSongInfo(&info); });
        // A good read makes five calls, so the failure set for each n is used up within its own
        // round and cannot carry over to the next.
        camera::FailRead(n);
        ReadCard();
        // Reads 1 to 3 lead up to and include the title's data, so a failure there leaves no
        // title. With n at 4 or 5 the title is already stored and must be kept, while the artist
        // is still missing.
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
    // Declares the largest size the tag header can hold, so the declared end of the tag does not
    // stop the reader and the end of the file has to.
    Bytes hugeFrame = Tag({.frames = {Frame("TIT2", Latin1("Kept"))}, .sizeOverride = 0x0FFFFFFF});
    // after the good frame, a frame header that claims 200 MB, then the end of the file
    Bytes claim200M{'T', 'P', 'E', '1'};
    Put32(claim200M, 200u << 20);
    claim200M.push_back(0);
    claim200M.push_back(0);
    // Takes off the 16 bytes Tag puts after the tag, so the forged header directly follows the
    // good frame. With them in between, the reader would meet 0xFF where it expects a frame id.
    hugeFrame.resize(hugeFrame.size() - 16);
    hugeFrame.insert(hugeFrame.end(), claim200M.begin(), claim200M.end());
    // Some data is there, so the read begins and then falls short; the partial artist must not be
    // kept.
    hugeFrame.insert(hugeFrame.end(), 100, 'z');

    // The title frame takes 15 bytes and the artist frame 22, 37 in all. With 30 declared, 15 are
    // left for the artist: its header uses ten, and five remain for 12 bytes of data.
    Bytes beyondTag = Tag({.frames = {Frame("TIT2", Latin1("Kept")), Frame("TPE1", Latin1("Long artist"))},
                           .sizeOverride = 30}); // TPE1 runs past the declared tag
    Bytes maxFrame = Tag({.frames = {Frame("TIT2", Latin1("Kept"))}, .sizeOverride = 0x0FFFFFFF});
    maxFrame.resize(maxFrame.size() - 16);
    // A size that wraps when something is added in 32 bits: with the ten header bytes it would
    // come to 9 and seem to fit.
    Bytes ff{'T', 'A', 'L', 'B', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    maxFrame.insert(maxFrame.end(), ff.begin(), ff.end());
    Bytes extHuge = Tag({.flags = 0x40, .extended = Bytes(6, 0), .frames = {Frame("TIT2", Latin1("x"))}});
    // Bytes 0 to 9 are the tag header, so the extended header's size word is at 10 to 13.
    extHuge[10] = extHuge[11] = extHuge[12] = extHuge[13] = 0xFF; // extended size 4 GB
    Bytes compressedHuge = Tag({.frames = {Frame("TIT2", Latin1("Kept"))}, .sizeOverride = 0x0FFFFFFF});
    compressedHuge.resize(compressedHuge.size() - 16);
    // The compressed flag sends this frame down the path that skips data, where the claimed size
    // must be checked against the file as well.
    Bytes c{'T', 'P', 'E', '1', 0x0F, 0, 0, 0, 0x00, 0x80};
    compressedHuge.insert(compressedHuge.end(), c.begin(), c.end());

    const Hostile cases[] = {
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
        // Allows the 32768-byte block and one doubling of it, far below any of the sizes claimed
        // above.
        EXPECT_LE(camera::LargestRequest(), 2u * 32768u) << "allocation driven by a size from the file";
    }
}

TEST_F(Id3, TruncatedEverywhereAndMutated) {
    const Bytes tag = Tag({.flags = 0x40, .extended = Bytes(6, 0),
                           .frames = {Frame("TIT2", Latin1("Title")), Frame("TPE1", Latin1("Artist")),
                                      Frame("APIC", std::string(70000, 'p')),
                                      Frame("TALB", Latin1("Album")), Frame("TLEN", Latin1("9"))},
                           .padding = 32});
    // cut short at every length up to the end of the second frame, then in coarse steps
    for (size_t n = 0; n < tag.size(); n += (n < 80 ? 1 : 997)) {
        camera::ResetLargest();
        // Any text that survives the cut must be whole, hence the comparisons with the full texts
        // below; a shortened one would be a failure.
        Read(Bytes(tag.begin(), tag.begin() + (long)n));
        if (info.title) {
            EXPECT_STREQ(info.title, "Title");
        }
        if (info.artist) {
            EXPECT_STREQ(info.artist, "Artist");
        }
        if (info.album) {
            EXPECT_STREQ(info.album, "Album");
        }
        // A short file may cost one block of 32768 bytes. For longer ones the limit grows with the
        // n bytes present, doubled because the gathering block grows by doubling.
        EXPECT_LE(camera::LargestRequest(), std::max<size_t>(32768, 2 * n));
    }
    // deterministic mutations of a small tag: no crash, no out-of-bounds access, nothing leaked
    const Bytes small = Tag({.frames = {Frame("TIT2", Latin1("Title")), Frame("TLEN", Latin1("77")),
                                        Frame("TALB", Latin1("Album"))}});
    uint32_t seed = 12345;
    // The fixed seed makes each run repeat the same mutations. The low eight bits are dropped
    // because in a generator of this kind, modulo 2^32, they repeat after at most 256 steps.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    // Read enters camera::On itself, so the calls nest here: On has to accept a call made from
    // inside another.
    camera::On([&] {
    for (int round = 0; round < 3000; round++) {
        Bytes m = small;
        int edits = 1 + next() % 4;
        // A mutation may change texts or the length legitimately, so the rounds compare no fields.
        // They check the allocation limit, and TearDown finds blocks or files left behind.
        for (int e = 0; e < edits; e++) m[next() % m.size()] = (unsigned char)next();
        camera::ResetLargest();
        Read(m);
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
    Write(audio);
    struct T {
        const char *title, *artist, *album, *len;
    } tags[] = {{"Night Train", "The Examples", "Tracks & Tones", "187000"},
                {"A", "Ünïcödé-frei Latin-1?", "x", "1"}};
    for (auto& t : tags) {
        // Both rounds tag the same file, so in the second the tool works on a file that already
        // has a tag, and the new values must take the place of the old.
        ASSERT_EQ(testkit::run({"id3v2", "--id3v2-only", "-t", t.title, "-a", t.artist, "-A", t.album,
                                "--TLEN", t.len, path}),
                  0)
            << t.title;
        FILE* f = std::fopen(path.c_str(), "rb");
        unsigned char head[4] = {};
        ASSERT_EQ(std::fread(head, 1, 4, f), 4u);
        std::fclose(f);
        // The byte after "ID3" is the major version. The reader takes only version 3, so with
        // another one the comparisons below would fail for a reason that is not the reader's.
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
            // In UTF-8 "Ü" is the two bytes C3 9C, in Latin-1 the single byte DC, so a correct
            // read may differ from the argument; only its presence is checked.
            EXPECT_NE(info.artist, nullptr);
        }
    }
}

} // namespace

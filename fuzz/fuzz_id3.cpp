// Fuzz target: the song-information reader (SetBasicSongInfo) on a file held in memory. The
// reader's file and heap calls are served here, as the simulator's run-time library serves them:
// fopen/open of the one path, fread/read from the input (read in pieces of varying size, as a
// card may deliver them), and malloc/free with an account of blocks, so that a block the record
// does not own after ClearBasicSongInfo is a finding (a leak), and with an allocation failure
// injected in some inputs. The texts of the record must be terminated. Seeds: ID3v2 tags of
// versions 2.2, 2.3 and 2.4 (unsynchronised, with frame flags, in every text encoding) and ID3v1.
#include <cstdlib>
#include <cstring>
#include <set>

#include "fuzz/fuzz_target.h"
#include "player/songinfo/ID3.h"

namespace {
const uint8_t* file_data;
size_t file_size, file_pos, fd_pos;
int open_files, open_fds;
constexpr int kFd = 7;
// Blocks handed out and not yet freed. The set is not cleared between inputs, so a run relies on
// the previous one having ended with it empty.
std::set<void*> blocks;
// Allocations are counted from 1, so a fail_allocation of 0 matches none of them.
long allocations, fail_allocation;
const char kPath[] = "/B/SONG.MP3";
} // namespace

struct vx_file {};
static vx_file the_file;

extern "C" {
vx_file* sim_fopen(const char* path, const char*) {
    if (std::strcmp(path, kPath) != 0 || open_files != 0) return nullptr;
    ++open_files;
    file_pos = 0;
    return &the_file;
}
size_t sim_fread(void* buf, size_t size, size_t count, vx_file* f) {
    fuzz::check(f == &the_file && open_files == 1, "fread on the open file");
    if (size == 0 || count == 0) return 0;
    size_t avail = (file_size - file_pos) / size;
    size_t n = count < avail ? count : avail;
    std::memcpy(buf, file_data + file_pos, n * size);
    file_pos += n * size;
    return n;
}
int sim_fclose(vx_file* f) {
    fuzz::check(f == &the_file && open_files == 1, "fclose of the open file, once");
    --open_files;
    return 0;
}
int sim_open(const char* path, int flags, int) {
    if (std::strcmp(path, kPath) != 0 || flags != 0 || open_fds != 0) return -1;
    ++open_fds;
    fd_pos = 0;
    return kFd;
}
int sim_read(int fd, char* buf, size_t max) {
    fuzz::check(fd == kFd && open_fds == 1, "read on the open descriptor");
    size_t n = file_size - fd_pos;
    size_t piece = 1 + (file_size + fd_pos) % 5000; // pieces of varying size
    n = n < max ? n : max;
    n = n < piece ? n : piece;
    std::memcpy(buf, file_data + fd_pos, n);
    fd_pos += n;
    return int(n);
}
int sim_close(int fd) {
    fuzz::check(fd == kFd && open_fds == 1, "close of the open descriptor, once");
    --open_fds;
    return 0;
}
void* sim_malloc(size_t n) {
    if (++allocations == fail_allocation) return nullptr;
    fuzz::check(n <= 16u << 20, "no allocation above 16 MB");
    void* p = std::malloc(n ? n : 1);
    blocks.insert(p);
    return p;
}
void sim_free(void* p) {
    if (p == nullptr) return;
    fuzz::check(blocks.erase(p) == 1, "free of a block the reader allocated");
    std::free(p);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    file_data = data;
    file_size = size;
    allocations = 0;
    fail_allocation = size % 7 == 3 ? long(size % 5) + 1 : 0;
    BasicSongInfo info;
    SetBasicSongInfo(&info, kPath);
    fuzz::check(open_files == 0 && open_fds == 0, "the file is closed again");
    long owned = 0;
    for (char* t : {info.title, info.artist, info.album}) {
        if (t != nullptr) {
            fuzz::check(blocks.count(t) == 1, "a text of the record is a block of its own");
            (void)std::strlen(t);
            ++owned;
            fuzz::counter_name = "texts read";
            ++fuzz::counter;
        }
    }
    fuzz::check(long(blocks.size()) == owned, "only the record's texts stay allocated");
    BasicSongInfo copy;
    InitBasicSongInfo(&copy);
    CopyBasicSongInfo(&copy, &info);
    ClearBasicSongInfo(&copy);
    ClearBasicSongInfo(&info);
    fuzz::check(blocks.empty(), "nothing stays allocated after the record is cleared");
    return 0;
}

namespace fuzz {
namespace {

// Big-endian in four bytes, with 7 bits in each when syncsafe, which keeps the top bits clear: 300
// becomes 0, 0, 2, 44 instead of 0, 0, 1, 44. Syncsafe values must stay below 2^28.
void put_size(Bytes& b, uint32_t v, bool syncsafe) {
    if (syncsafe) {
        for (int s = 21; s >= 0; s -= 7) b.push_back(uint8_t((v >> s) & 0x7F));
    } else {
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    }
}

Bytes frame(const char* id, const Bytes& body, uint16_t flags = 0, bool syncsafe = false) {
    Bytes f(id, id + 4);
    put_size(f, uint32_t(body.size()), syncsafe);
    f.push_back(uint8_t(flags >> 8));
    f.push_back(uint8_t(flags));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

Bytes textframe(const char* id, const char* s, uint8_t enc = 0) {
    Bytes body{enc};
    Bytes t = text(s);
    body.insert(body.end(), t.begin(), t.end());
    return frame(id, body);
}

Bytes frame2(const char* id, const Bytes& body) {
    Bytes f(id, id + 3);
    for (int s = 16; s >= 0; s -= 8) f.push_back(uint8_t(body.size() >> s));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

Bytes bytes(std::initializer_list<uint8_t> b) { return Bytes(b); }

// A zero after every 0xFF followed by 0xE0 or more, by zero, or by nothing.
Bytes unsync(const Bytes& in) {
    Bytes out;
    for (size_t i = 0; i < in.size(); i++) {
        out.push_back(in[i]);
        if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] >= 0xE0 || in[i + 1] == 0)) out.push_back(0);
    }
    return out;
}

Bytes tag(const std::vector<Bytes>& frames, size_t padding, uint8_t flags = 0, const Bytes& ext = {}, uint8_t major = 3,
          bool unsync_all = false) {
    Bytes inner = ext;
    for (auto& f : frames) inner.insert(inner.end(), f.begin(), f.end());
    inner.resize(inner.size() + padding, 0);
    if (unsync_all) inner = unsync(inner);
    Bytes t = {'I', 'D', '3', major, 0, flags};
    put_size(t, uint32_t(inner.size()), true);
    t.insert(t.end(), inner.begin(), inner.end());
    Bytes audio = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};
    t.insert(t.end(), audio.begin(), audio.end());
    return t;
}

void seeds(std::vector<Bytes>& out) {
    out.push_back(tag({textframe("TIT2", "A title"), textframe("TPE1", "An artist"),
                       textframe("TALB", "An album"), textframe("TLEN", "123456")}, 16));
    out.push_back(tag({textframe("TOPE", "Original"), textframe("TOAL", "Old album"),
                       textframe("TMED", "CD"), textframe("TRCK", "3/12"), textframe("TIT1", "Group")}, 0));
    out.push_back(tag({textframe("TIT2", "Unicode", 1), textframe("TPE1", ""), frame("TALB", {})}, 4));
    Bytes picture(3000, 0xFF);
    out.push_back(tag({frame("APIC", picture), textframe("TIT2", "After a picture")}, 0));
    out.push_back(tag({frame("TIT2", text("\0enc"), 0x0040), frame("TPE1", text("\0zip"), 0x0080),
                       textframe("TALB", "plain")}, 0));
    Bytes ext = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    out.push_back(tag({textframe("TIT2", "Extended header")}, 8, 0x40, ext));
    Bytes big(40000, 'x');
    big[0] = 0;
    out.push_back(tag({frame("TIT2", big), textframe("TPE1", "after a long title")}, 0));
    out.push_back(tag({textframe("TIT2", "Title"), textframe("TIT2", "Again")}, 0));

    // version 2.4: synchsafe sizes, UTF-8, UTF-16BE, a frame unsynchronised with a data length
    // indicator, a group byte, an extended header, the tag's unsynchronisation flag
    Bytes long4(300, 'y');
    long4[0] = 3;
    Bytes sync = unsync(bytes({0, 'T', 0xFF, 0xE0, 0xFF}));
    Bytes dli = bytes({0, 0, 0, 5});
    dli.insert(dli.end(), sync.begin(), sync.end());
    out.push_back(tag({frame("TIT2", long4, 0, true), frame("TPE1", bytes({3, 'B', 'j', 0xC3, 0xB6, 'r', 'k', 0xE2, 0x98}), 0, true),
                       frame("TALB", bytes({2, 0xFE, 0xFF, 0x03, 0xA9, 0, 'x', 0, 0}), 0, true),
                       frame("TLEN", dli, 0x0003, true), frame("TOPE", bytes({7, 0, 'g'}), 0x0040, true),
                       frame("TOAL", bytes({0, 0, 0, 9, 0x78, 0x9C}), 0x0009, true)},
                      8, 0x40, bytes({0, 0, 0, 6, 1, 0}), 4));
    out.push_back(tag({frame("TIT2", sync, 0, true), frame("TPE1", unsync(bytes({0, 0xFF, 0xFF, 0xFF})), 0, true)}, 0, 0x80, {},
                      4));
    // version 2.3: UTF-16 in both byte orders, with and without a mark, a surrogate pair; the whole
    // tag unsynchronised (a frame header among it)
    out.push_back(tag({frame("TIT2", bytes({1, 0xFF, 0xFE, 'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0})),
                       frame("TPE1", bytes({1, 0, 'b', 0, 0xE9})), frame("TALB", bytes({1, 'c', 0, 0xA9, 0x03}))},
                      4));
    Bytes long3(255, 'z');
    long3[0] = 0;
    out.push_back(tag({frame("TIT2", long3), frame("TPE1", bytes({0, 0xFF, 0xE0, 0xFF}))}, 2, 0xC0,
                      bytes({0, 0, 0, 2, 0, 0xFF}), 3, true));
    // version 2.2: three-letter ids and 6-byte headers, unsynchronised
    auto latin = [](const char* t) {
        Bytes b{0};
        Bytes s = text(t);
        b.insert(b.end(), s.begin(), s.end());
        return b;
    };
    out.push_back(tag({frame2("TT2", latin("Two")), frame2("TP1", bytes({1, 0xFF, 0xFE, 'P', 0})), frame2("TAL", latin("Al")),
                       frame2("TLE", latin("1234")), frame2("TOA", latin("Orig")), frame2("TOT", bytes({0, 0xFF}))},
                      6, 0x80, {}, 2, true));
    // ID3v1 (v1.1) at the end, alone and after an ID3v2 tag that gives the title only
    Bytes v1 = text("TAG");
    for (const char* t : {"A v1 title", "A v1 artist", "A v1 album"}) {
        Bytes f = text(t);
        f.resize(30, ' ');
        v1.insert(v1.end(), f.begin(), f.end());
    }
    v1.resize(128, 0);
    Bytes audio(1500, 0x55);
    audio.insert(audio.end(), v1.begin(), v1.end());
    out.push_back(audio);
    Bytes both = tag({textframe("TIT2", "v2 title")}, 0);
    both.insert(both.end(), audio.begin(), audio.end());
    out.push_back(both);
}

} // namespace

const Target& target() {
    static const Target t{"fuzz_id3", 48000, {".bit", ".mp3"}, seeds,
                          {text("ID3\3\0"), text("ID3\4\0"), text("ID3\2\0"), text("TIT2"), text("TPE1"),
                           text("TALB"), text("TLEN"), text("TOPE"), text("TOAL"), text("APIC"), text("TT2"),
                           text("TP1"), text("TAL"), text("TAG"), {0xFF, 0xFE}, {0xFE, 0xFF}, {0xFF, 0x00},
                           {0xEF, 0xBB, 0xBF}, {0xD8, 0x3D}, {0, 0, 0, 0}, {0x7F, 0x7F, 0x7F, 0x7F}}};
    return t;
}
} // namespace fuzz

// Fuzz target: the song-information reader (SetBasicSongInfo) on a file held in memory. The
// reader's file and heap calls are served here, as the simulator's run-time library serves them:
// fopen of the one path, fread from the input, and malloc/free with an account of blocks, so that
// a block the record does not own after ClearBasicSongInfo is a finding (a leak), and with an
// allocation failure injected in some inputs. The texts of the record must be terminated.
#include <cstdlib>
#include <cstring>
#include <set>

#include "fuzz/fuzz_target.h"
#include "player/songinfo/ID3.h"

namespace {
const uint8_t* file_data;
size_t file_size, file_pos;
int open_files;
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
    // Whole items only: with 10 bytes left, size 4 and count 3, two items (8 bytes) are copied and
    // the last 2 bytes stay unread. Size 0 has to return earlier, or this would divide by zero.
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
void* sim_malloc(size_t n) {
    // An injected failure returns before the block is recorded, so it leaves nothing to account
    // for.
    if (++allocations == fail_allocation) return nullptr;
    fuzz::check(n <= 16u << 20, "no allocation above 16 MB");
    // A request for 0 bytes still gets a block of its own, so null keeps meaning failure.
    void* p = std::malloc(n ? n : 1);
    blocks.insert(p);
    return p;
}
void sim_free(void* p) {
    if (p == nullptr) return;
    // erase gives 0 for a second free or a foreign pointer, which stops the run before std::free
    // sees it.
    fuzz::check(blocks.erase(p) == 1, "free of a block the reader allocated");
    std::free(p);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    file_data = data;
    file_size = size;
    allocations = 0;
    // The failure depends on the size alone, so an input replays identically: size 10 fails the
    // first allocation, size 17 the third, size 11 none.
    fail_allocation = size % 7 == 3 ? long(size % 5) + 1 : 0;
    BasicSongInfo info;
    SetBasicSongInfo(&info, kPath);
    fuzz::check(open_files == 0, "the file is closed again");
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
    // Two fields sharing one block would count twice in owned but once in blocks, so this catches
    // sharing as well as leaks.
    fuzz::check(long(blocks.size()) == owned, "only the record's texts stay allocated");
    BasicSongInfo copy;
    InitBasicSongInfo(&copy);
    // The allocation count runs on from the read, so an injected failure not yet reached can
    // strike during the copy. If the copy shared a text with info, the second clear would free it
    // twice and fail in sim_free.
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

// id must have at least four characters. The stored size counts the body without the 10 header
// bytes.
Bytes frame(const char* id, const Bytes& body, uint16_t flags = 0) {
    Bytes f(id, id + 4);
    put_size(f, uint32_t(body.size()), false);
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

// The tag's size covers the extended header, frames and padding, but neither its own 10 bytes nor
// the audio bytes appended last.
Bytes tag(const std::vector<Bytes>& frames, size_t padding, uint8_t flags = 0, const Bytes& ext = {}) {
    Bytes inner = ext;
    for (auto& f : frames) inner.insert(inner.end(), f.begin(), f.end());
    inner.resize(inner.size() + padding, 0);
    Bytes t = {'I', 'D', '3', 3, 0, flags};
    put_size(t, uint32_t(inner.size()), true);
    t.insert(t.end(), inner.begin(), inner.end());
    Bytes audio = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};
    t.insert(t.end(), audio.begin(), audio.end());
    return t;
}

void seeds(std::vector<Bytes>& out) {
    // Frames of 18, 20, 19 and 17 bytes plus 16 of padding give a tag size of 90.
    out.push_back(tag({textframe("TIT2", "A title"), textframe("TPE1", "An artist"),
                       textframe("TALB", "An album"), textframe("TLEN", "123456")}, 16));
    out.push_back(tag({textframe("TOPE", "Original"), textframe("TOAL", "Old album"),
                       textframe("TMED", "CD"), textframe("TRCK", "3/12"), textframe("TIT1", "Group")}, 0));
    // Three edge cases: single-byte text marked as encoding 1, a body holding just the encoding
    // byte, and a body of no bytes.
    out.push_back(tag({textframe("TIT2", "Unicode", 1), textframe("TPE1", ""), frame("TALB", {})}, 4));
    Bytes picture(3000, 0xFF);
    out.push_back(tag({frame("APIC", picture), textframe("TIT2", "After a picture")}, 0));
    out.push_back(tag({frame("TIT2", text("\0enc"), 0x0040), frame("TPE1", text("\0zip"), 0x0080),
                       textframe("TALB", "plain")}, 0));
    // The leading 6 counts the bytes after the size field, so the block is 10 bytes long.
    Bytes ext = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    out.push_back(tag({textframe("TIT2", "Extended header")}, 8, 0x40, ext));
    Bytes big(40000, 'x');
    big[0] = 0;
    // 40057 bytes in all, below the target's limit of 48000, so the frame after the long title is
    // not cut off.
    out.push_back(tag({frame("TIT2", big), textframe("TPE1", "after a long title")}, 0));
    // A repeated frame: a reader that replaces the first title without freeing it fails the
    // ownership count.
    out.push_back(tag({textframe("TIT2", "Title"), textframe("TIT2", "Again")}, 0));
}

} // namespace

const Target& target() {
    static const Target t{"fuzz_id3", 48000, {".bit", ".mp3"}, seeds,
                          {text("ID3\3\0"), text("TIT2"), text("TPE1"), text("TALB"), text("TLEN"),
                           text("TOPE"), text("TOAL"), text("APIC"), {0, 0, 0, 0}, {0x7F, 0x7F, 0x7F, 0x7F}}};
    return t;
}
} // namespace fuzz

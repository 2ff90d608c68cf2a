// Fuzz target: the card's path reader, which maps camera paths under "/B/" into the host folder
// that is the card. Whatever the path, the result is empty or a path inside the card, symbolic
// links included; opening, reading and listing what it names leaves nothing open.
//
// The card, made once in a fresh temporary folder T: T/card holds A.MP3, SUB/B.MP3, a link IN to
// SUB, a link UP to the card's parent, a link LOOP to itself and a link OUT to T/card-sibling, a
// folder beside the card whose name begins with the card's (a prefix test that forgets the
// separator lets it in).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_target.h"
#include "tests/support/temp_dir.h"
#include "sim/files.h"
#include "sim/kernel.h"
#include "sim/trace.h"

namespace {

struct Fixture {
    testkit::TempDir dir{"fuzz_card"}; // removed last, after the card
    std::string top = dir.path(), root;
    sim::Trace trace;
    sim::Kernel kernel{trace, false};
    std::unique_ptr<sim::Card> card;
    Fixture() {
        namespace fs = std::filesystem;
        fs::create_directories(top + "/card/SUB");
        fs::create_directories(top + "/card-sibling");
        std::ofstream(top + "/card/A.MP3") << "A";
        std::ofstream(top + "/card/SUB/B.MP3") << "BB";
        std::ofstream(top + "/card-sibling/F") << "outside";
        fs::create_directory_symlink("SUB", top + "/card/IN");
        fs::create_directory_symlink(top + "/card-sibling", top + "/card/OUT");
        fs::create_directory_symlink("..", top + "/card/UP");
        fs::create_symlink("LOOP", top + "/card/LOOP");
        root = fs::canonical(top + "/card").string();
        card = std::make_unique<sim::Card>(kernel, root);
    }
    ~Fixture() { card.reset(); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool inside(const std::string& p, const std::string& root) {
    return p == root || (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    std::string path(reinterpret_cast<const char*>(data), size);
    path = path.c_str(); // the camera's paths end at the first NUL
    std::string host = f.card->resolve(path.c_str());
    fuzz::check(host.empty() || inside(host, f.root), "a card path stays inside the card");
    if (!host.empty()) {
        if (void* d = f.card->openDirectory(path.c_str())) {
            for (int i = 0; i < 16 && f.card->nextEntry(d) != nullptr; ++i) {
            }
            f.card->closeDirectory(d);
        } else {
            int fd = f.card->openPath(path.c_str(), 0);
            if (fd >= 0) {
                char buf[16];
                f.card->readFd(fd, buf, sizeof buf);
                f.card->closeFd(fd);
            }
        }
    }
    fuzz::check(f.card->openFiles() == 0 && f.card->openDirectories() == 0, "nothing stays open");
    f.trace.clear();
    return 0;
}

namespace fuzz {
namespace {
void seeds(std::vector<Bytes>& out) {
    for (const char* s : {"/B/", "/B", "/B/A.MP3", "/B/SUB/B.MP3", "/B//SUB/./B.MP3", "/B/SUB/../A.MP3",
                          "/B/../card/A.MP3", "/B/../card-sibling/F", "/B/OUT/F", "/B/IN/B.MP3", "/B/IN/../A.MP3",
                          "/B/SUB/../../card-sibling/F", "/B/UP/card-sibling/F", "/B/UP/card/A.MP3", "/B/LOOP",
                          "/B/LOOP/x", "/BX/A.MP3", "B/A.MP3", "/B/A.MP3/", "/B/.", "/B/.."}) {
        out.push_back(text(s));
    }
}
} // namespace
const Target& target() {
    static const Target t{"fuzz_card", 256, {}, seeds,
                          {text("/"), text(".."), text("."), text("/B/"), text("OUT"), text("IN"), text("SUB"),
                           text("A.MP3"), text("UP"), text("LOOP"), text("card-sibling"), text("card"), {0}}};
    return t;
}
} // namespace fuzz

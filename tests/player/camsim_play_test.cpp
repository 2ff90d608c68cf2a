// `camsim play` as a user runs it: the demo card played through the linked player.o, with the
// status line (title and artist from the module's own reader), the passes, the clean end, the WAV,
// a button script, and one clear line for the mistakes a person can make.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/accuracy/accuracy.h"

namespace {

const std::string kCamsim = std::string(BINARY_DIR) + "/bin/camsim";
const std::string kModule = std::string(BINARY_DIR) + "/modules/player.o";
const std::string kDemo = std::string(SOURCE_DIR) + "/demo";

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::string RunCamsim(const std::string& args, int* status) {
    std::string out;
    FILE* p = popen((kCamsim + " " + args + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

double StartOf(const std::string& out, const std::string& file, size_t from = 0) {
    size_t at = out.find(file, from);
    if (at == std::string::npos) return -1;
    size_t open = out.rfind('[', at);
    return std::stod(out.substr(open + 1));
}

#define NEED_MODULE()                                                                             \
    do {                                                                                          \
        if (!Exists(kModule)) GTEST_SKIP() << "player.o is built in the plain configuration only"; \
    } while (0)

TEST(CamsimPlay, PlaysTheDemoCardAndEndsCleanly) {
    NEED_MODULE();
    accuracy::TempDir d;
    int status = -1;
    // Host names as written: with FAT short names (the default) 04_SKIP.mp3 is 04_SKIP.MP3 and plays.
    std::string out = RunCamsim("play --long-names --card-order written --card " + kDemo + " --passes 2 --out " + d.file("codec.wav"), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("/B/01_HELLO.MP3  \"Hello from the camera\" by The Demo Card"), std::string::npos) << out;
    // in listing order, twice, and nothing else
    size_t at = 0;
    for (int pass = 0; pass < 2; pass++)
        for (const char* f : {"/B/01_HELLO.MP3", "/B/02_TONES.MP3", "/B/03_RADIO.MP3"}) {
            size_t next = out.find(f, at);
            ASSERT_NE(next, std::string::npos) << f << " in pass " << pass << "\n" << out;
            at = next + 1;
        }
    EXPECT_EQ(out.find("04_SKIP"), std::string::npos);
    EXPECT_EQ(out.find("README.TXT"), std::string::npos);
    EXPECT_NE(out.find("clean end after 2 passes"), std::string::npos) << out;
    EXPECT_NE(out.find("every buffer freed, every semaphore deleted, every event record handed back"),
              std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(d.file("codec.wav").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 44 + 2 * 11025 * 20) << "about 28 s of codec output";
}

TEST(CamsimPlay, AButtonScriptSkipsAFile) {
    NEED_MODULE();
    accuracy::TempDir d;
    std::ofstream(d.file("buttons.txt")) << "# skip the first file\nat 1.0 press 23\nat 2.0 release 23\n";
    int status = -1;
    std::string out =
        RunCamsim("play --card " + kDemo + " --buttons " + d.file("buttons.txt") + " --out " + d.file("c.wav"), &status);
    EXPECT_EQ(status, 0) << out;
    double tones = StartOf(out, "/B/02_TONES.MP3");
    EXPECT_GT(tones, 1.0) << out;
    EXPECT_LT(tones, 3.5) << "the first file (6 s) was skipped\n" << out;
}

TEST(CamsimPlay, MistakesGetOneClearLine) {
    NEED_MODULE();
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"play --out /tmp/x.wav", 2, "--card"},
        {"play --card /nonexistent/card", 2, "card folder"},
        {"play --card " + kDemo + " --passes 0", 2, "--passes"},
        {"play --card " + kDemo + " --camera nosuch", 2, "unknown camera"},
        {"play --card " + kDemo + " --module /nonexistent/player.o", 2, "player module"},
        {"play --card " + kDemo + " --camera hp-c500 --out /tmp/camsim_play_hp.wav", 1, "does not run on this camera"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        int status = -1;
        std::string out = RunCamsim(c.args, &status);
        EXPECT_EQ(status, c.status) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

} // namespace

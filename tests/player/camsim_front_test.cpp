// `camsim play` as a person uses it, beyond the demo card: the listing of the card before
// playing (what plays, what is passed over and why), the status line (title and artist each
// when present, control characters escaped, the stream's format), button events shown as they
// are delivered, the end of a run left paused and the time limit, the WAV streamed to standard
// output, outputs written safely, the keyboard on a class 0 camera (through a terminal), and
// --version and --help of the programs a user runs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/accuracy/accuracy.h"

namespace {

const std::string kBin = std::string(BINARY_DIR) + "/bin/";
const std::string kCamsim = kBin + "camsim";
const std::string kModule = std::string(BINARY_DIR) + "/modules/player.o";
const std::string kDemo = std::string(SOURCE_DIR) + "/demo";
const std::string kTones = kDemo + "/02_TONES.MP3"; // 3 s, MPEG-1 Layer II, 44.1 kHz mono
const std::string kRadio = kDemo + "/03_RADIO.MP3"; // MPEG-2 Layer III, 22.05 kHz mono

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

using testkit::shell;

std::string Camsim(const std::string& args, int* status) { return shell(kCamsim + " " + args + " 2>&1", status); }

// An ID3v2.3 tag of ISO-8859-1 text frames.
std::string Id3(const std::vector<std::pair<std::string, std::string>>& frames) {
    std::string body;
    for (auto& [id, text] : frames) {
        uint32_t n = uint32_t(text.size() + 1);
        body += id;
        body += {char(n >> 24), char(n >> 16), char(n >> 8), char(n), 0, 0, 0};
        body += text;
    }
    uint32_t n = uint32_t(body.size());
    std::string h = "ID3";
    h += {3, 0, 0, char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
    return h + body;
}

#define NEED_MODULE()                                                                             \
    do {                                                                                          \
        if (!Exists(kModule)) GTEST_SKIP() << "player.o is built in the plain configuration only"; \
    } while (0)

TEST(CamsimFront, ListsTheCardBeforePlayingWithTheReasonForEachEntryPassedOver) {
    NEED_MODULE();
    accuracy::TempDir d;
    std::string card = d.file("card");
    mkdir(card.c_str(), 0755);
    Spit(card + "/A.MP3", Slurp(kTones));
    mkdir((card + "/FOLDER.MP3").c_str(), 0755);
    Spit(card + "/song.mp3", Slurp(kTones));
    Spit(card + "/NOTES.TXT", "text");
    std::string longName(125, 'L');
    Spit(card + "/" + longName + ".MP3", Slurp(kTones)); // "/B/" + 129 characters
    ASSERT_EQ(symlink("nowhere", (card + "/GONE.MP3").c_str()), 0);
    /* With host names (--long-names) only the upper-case names play. */
    int status = -1;
    std::string out = Camsim("play --long-names --card " + card + " --out " + d.file("c.wav"), &status);
    EXPECT_EQ(status, 0) << out;
    struct {
        const char* line;
    } expected[] = {
        {"1 file to play, 5 passed over"},
        {"  plays   /B/A.MP3\n"},
        {"  passed  /B/FOLDER.MP3: a folder"},
        {"  passed  /B/GONE.MP3: cannot be opened"},
        {"  passed  /B/NOTES.TXT: not an .MP3 name"},
        {"  passed  /B/song.mp3: not an .MP3 name"},
        {".MP3: path too long (132 characters, at most 127)"},
    };
    for (auto& e : expected) EXPECT_NE(out.find(e.line), std::string::npos) << e.line << "\n" << out;
    // The listing comes before the first start, in the card's order.
    EXPECT_LT(out.find("/B/A.MP3"), out.find("/B/FOLDER.MP3"));
    EXPECT_LT(out.find("passed  /B/song.mp3"), out.find("/B/A.MP3: MPEG-1"));
    EXPECT_NE(out.find("1 file start shown"), std::string::npos) << out;

    /* As a camera sees the card (FAT short names, the default) the lower-case name and the long
     * one play too. */
    out = Camsim("play --card " + card + " --out " + d.file("c.wav"), &status);
    EXPECT_EQ(status, 0) << out;
    for (const char* line : {"3 files to play, 3 passed over", "  plays   /B/SONG.MP3\n", "  plays   /B/LLLLLL~1.MP3\n",
                             "  passed  /B/NOTES.TXT: not an .MP3 name", "3 file starts shown"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(CamsimFront, ACardWithNothingToPlaySaysSoAndExits1WithoutAWav) {
    NEED_MODULE();
    accuracy::TempDir d;
    for (const char* content : {"", "song.mp3"}) {
        SCOPED_TRACE(content);
        std::string card = d.file(std::string("card") + content);
        mkdir(card.c_str(), 0755);
        if (*content) Spit(card + "/" + content, Slurp(kTones));
        int status = -1;
        std::string out = Camsim("play --long-names --card " + card + " --out " + d.file("c.wav"), &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("nothing on the card can play"), std::string::npos) << out;
        EXPECT_FALSE(Exists(d.file("c.wav")));
    }
}

TEST(CamsimFront, StatusLineShowsTitleAndArtistEachWhenPresentEscapedAndTheFormat) {
    NEED_MODULE();
    accuracy::TempDir d;
    std::string card = d.file("card");
    mkdir(card.c_str(), 0755);
    std::string tones = Slurp(kTones);
    Spit(card + "/1_TITLE.MP3", Id3({{"TIT2", "Only a title"}}) + tones);
    Spit(card + "/2_ARTIST.MP3", Id3({{"TPE1", "Only an artist"}}) + tones);
    Spit(card + "/3_ESC.MP3", Id3({{"TIT2", "Red\x1b[31m"}, {"TPE1", "Bell\x07"}}) + tones);
    Spit(card + "/4_E\x1b[2JX.MP3", tones);
    Spit(card + "/5_RADIO.MP3", Slurp(kRadio));
    int status = -1;
    /* host names, so that a control character in a name reaches the status line */
    std::string out = Camsim("play --long-names --card " + card + " --out " + d.file("c.wav"), &status);
    EXPECT_EQ(status, 0) << out;
    const char* expected[] = {
        "/B/1_TITLE.MP3  \"Only a title\"  0:00  playing",
        "/B/2_ARTIST.MP3  by Only an artist  0:00  playing",
        "/B/3_ESC.MP3  \"Red\\x1B[31m\" by Bell\\x07  0:00",
        "/B/4_E\\x1B[2JX.MP3  0:00  playing",
        "/B/1_TITLE.MP3: MPEG-1 Layer II, 44100 Hz, 96 kbit/s, mono; decoder 11025 Hz, codec 11025 Hz (band edge low-passed)\n",
        "/B/5_RADIO.MP3: MPEG-2 Layer III, 22050 Hz, 48 kbit/s, mono; decoder 5512 Hz, codec 11025 Hz "
        "(converted by a band-limited filter)",
    };
    for (auto* e : expected) EXPECT_NE(out.find(e), std::string::npos) << e << "\n" << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape character reached the terminal";
    EXPECT_EQ(out.find('\x07'), std::string::npos);
}

TEST(CamsimFront, ButtonEventsAreShownAsDeliveredAndWorkOnAClass0Camera) {
    NEED_MODULE();
    accuracy::TempDir d;
    std::string card = d.file("card");
    mkdir(card.c_str(), 0755);
    Spit(card + "/A.MP3", Slurp(kDemo + "/01_HELLO.MP3")); // 6 s
    Spit(card + "/B.MP3", Slurp(kTones));
    Spit(d.file("skip.txt"), "at 1.0 press 14\nat 2.0 release 14\n");
    int status = -1;
    std::string out =
        Camsim("play --camera dc220 --card " + card + " --buttons " + d.file("skip.txt") + " --out " + d.file("c.wav"),
               &status);
    EXPECT_EQ(status, 0) << out;
    // Delivered at the event handler's next look (every 30 ticks), once each.
    size_t press = out.find("s] button 14 pressed (next file)"), release = out.find("s] button 14 released (next file)");
    ASSERT_NE(press, std::string::npos) << out;
    ASSERT_NE(release, std::string::npos) << out;
    double pressedAt = std::stod(out.substr(out.rfind('[', press) + 1));
    EXPECT_GE(pressedAt, 1.0);
    EXPECT_LT(pressedAt, 1.55);
    EXPECT_EQ(out.find("button 14 pressed", press + 10), std::string::npos) << out;
    size_t b = out.find("/B/B.MP3: MPEG-1");
    ASSERT_NE(b, std::string::npos) << out;
    EXPECT_LT(std::stod(out.substr(out.rfind('[', b) + 1)), pressedAt + 1.0) << "the first file (6 s) was skipped\n"
                                                                             << out;
}

// The keyboard in real time, through a terminal: on a class 0 camera `n` skips the file. Real
// time: a few seconds.
TEST(CamsimFront, KeyboardSkipsOnAClass0Camera) {
    NEED_MODULE();
    accuracy::TempDir d;
    std::string card = d.file("card");
    mkdir(card.c_str(), 0755);
    Spit(card + "/A.MP3", Slurp(kDemo + "/01_HELLO.MP3"));
    Spit(card + "/B.MP3", Slurp(kTones));
    std::string wav = d.file("c.wav");
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(kCamsim.c_str(), "camsim", "play", "--realtime", "--camera", "dc220", "--card", card.c_str(), "--out",
              wav.c_str(), (char*)nullptr);
        _exit(127);
    }
    std::string out;
    auto start = std::chrono::steady_clock::now();
    bool sentNext = false, sentQuit = false;
    for (;;) {
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (t > 20) break;
        if (!sentNext && out.find("/B/A.MP3: MPEG-1") != std::string::npos && t > 1.0) {
            ASSERT_EQ(write(master, "n", 1), 1);
            sentNext = true;
        }
        if (!sentQuit && out.find("/B/B.MP3: MPEG-1") != std::string::npos) {
            ASSERT_EQ(write(master, "q", 1), 1);
            sentQuit = true;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break; // the program has ended
        out.append(buf, size_t(n));
    }
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    }
    close(master);
    EXPECT_NE(out.find("button 14 pressed (next file)"), std::string::npos) << out;
    size_t b = out.find("/B/B.MP3: MPEG-1");
    ASSERT_NE(b, std::string::npos) << out;
    EXPECT_LT(std::stod(out.substr(out.rfind('[', b) + 1)), 4.5) << "A.MP3 (6 s) was skipped\n" << out;
    EXPECT_NE(out.find("clean end"), std::string::npos) << out;
}

TEST(CamsimFront, ARunLeftPausedEndsAndTheTimeLimitIsNamed) {
    NEED_MODULE();
    accuracy::TempDir d;
    std::string card = d.file("card");
    mkdir(card.c_str(), 0755);
    Spit(card + "/A.MP3", Slurp(kDemo + "/01_HELLO.MP3"));
    Spit(d.file("pause.txt"), "at 1.0 press 9\nat 2.0 release 9\n");
    Spit(d.file("late.txt"), "at 1.0 press 9\nat 2.0 release 9\nat 30.0 press 9\nat 31.0 release 9\n");
    struct Case {
        std::string args;
        int status;
        std::vector<std::string> says;
        double endsBefore; // seconds of camera time
    } cases[] = {
        {"--buttons " + d.file("pause.txt") + " --pause-limit 10", 1,
         {"paused for 10.000 s with no button event left to come", "clean end", "ended by the pause limit"}, 13},
        // A resume still to come: the pause is not cut short.
        {"--buttons " + d.file("late.txt") + " --pause-limit 10", 0, {"clean end after 1 pass"}, 40},
        {"--time-limit 2", 1, {"the time limit of 2.000 s of camera time was reached"}, 2.1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        int status = -1;
        std::string out = Camsim("play --card " + card + " " + c.args + " --out " + d.file("c.wav"), &status);
        EXPECT_EQ(status, c.status) << out;
        for (auto& s : c.says) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
        size_t at = out.find("codec output written to");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_LT(std::stod(out.substr(out.find('(', at) + 1)), c.endsBefore) << out;
    }
}

TEST(CamsimFront, OutDashStreamsTheSameWavToStandardOutput) {
    NEED_MODULE();
    accuracy::TempDir d;
    std::string card = d.file("card");
    mkdir(card.c_str(), 0755);
    Spit(card + "/A.MP3", Slurp(kTones));
    int status = -1;
    Camsim("play --card " + card + " --out " + d.file("file.wav"), &status);
    ASSERT_EQ(status, 0);
    // Through a pipe: nothing but the WAV on standard output, messages on standard error.
    std::string piped =
        shell(kCamsim + " play --card " + card + " --out - 2>" + d.file("err") + " | cat", &status);
    EXPECT_EQ(status, 0);
    std::string file = Slurp(d.file("file.wav")), err = Slurp(d.file("err"));
    ASSERT_GT(file.size(), 44u + 2 * 11025 * 3);
    ASSERT_EQ(piped.size(), file.size()) << err;
    EXPECT_EQ(piped.substr(0, 4), "RIFF");
    EXPECT_EQ(piped.substr(36, 4), "data");
    EXPECT_EQ(piped.substr(40, 4), std::string("\x00\xF0\xFF\x7F", 4)) << "size unknown on a pipe";
    EXPECT_EQ(piped.substr(44), file.substr(44));
    EXPECT_NE(err.find("written to standard output"), std::string::npos) << err;
    if (accuracy::have_tool("sox")) {
        std::string info = shell(kCamsim + " play --card " + card + " --out - 2>/dev/null | sox -t wav - -n stat 2>&1",
                                 &status);
        EXPECT_NE(info.find("Samples read:"), std::string::npos) << info;
        EXPECT_NE(info.find(std::to_string((file.size() - 44) / 2)), std::string::npos) << info;
    }
    // A reader that goes away ends the run with a message, not a hang or a signal.
    shell(kCamsim + " play --card " + card + " --passes 50 --out - 2>" + d.file("err2") + " | head -c 100 >/dev/null",
          &status);
    EXPECT_NE(Slurp(d.file("err2")).find("cannot write to standard output"), std::string::npos)
        << Slurp(d.file("err2"));
}

TEST(CamsimFront, OutputsAreWrittenSafely) {
    NEED_MODULE();
    accuracy::TempDir d;
    std::string card = d.file("card");
    mkdir(card.c_str(), 0755);
    Spit(card + "/A.MP3", Slurp(kTones));
    std::string play = "play --card " + card + " --out ";
    int status = -1;
    // A symbolic link is followed: the file behind it gets the WAV, the link stays.
    Spit(d.file("target.wav"), "old");
    ASSERT_EQ(symlink(d.file("target.wav").c_str(), d.file("link.wav").c_str()), 0);
    Camsim(play + d.file("link.wav"), &status);
    EXPECT_EQ(status, 0);
    struct stat st;
    ASSERT_EQ(lstat(d.file("link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(d.file("target.wav")).substr(0, 4), "RIFF");
    // A FIFO is written in place and stays a FIFO.
    ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0644), 0);
    std::string fromFifo;
    FILE* reader = popen(("cat " + d.file("fifo")).c_str(), "r");
    ASSERT_NE(reader, nullptr);
    Camsim(play + d.file("fifo"), &status);
    EXPECT_EQ(status, 0);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, reader)) > 0) fromFifo.append(buf, n);
    pclose(reader);
    EXPECT_EQ(fromFifo.substr(44), Slurp(d.file("target.wav")).substr(44));
    ASSERT_EQ(lstat(d.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // An output that is an input is refused and the input is left as it was.
    for (const std::string& input : {card + "/A.MP3", kModule}) {
        SCOPED_TRACE(input);
        std::string before = Slurp(input);
        std::string out = Camsim(play + input, &status);
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find("it is the input"), std::string::npos) << out;
        EXPECT_EQ(Slurp(input), before);
    }
    // Nothing but the files of this test is left in the folder: no temporary behind.
    std::string listing = shell("ls -A " + d.path(), &status);
    EXPECT_EQ(listing, "card\nfifo\nlink.wav\ntarget.wav\n");
}

// Every program a user may run from build/bin answers --version, and camsim play's --help
// explains each of its options.
TEST(CamsimFront, VersionAndHelp) {
    std::vector<std::string> programs = {"camsim", "qdec", "insn_count", "stack_depth", "splash_draw", "splash_pack"};
    int status = -1;
    if (DIR* dir = opendir(kBin.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::strncmp(e->d_name, "fuzz_", 5) == 0) programs.push_back(e->d_name);
        closedir(dir);
    }
    for (auto& p : programs) {
        SCOPED_TRACE(p);
        if (!Exists(kBin + p)) continue; // not part of this configuration
        std::string out = shell(kBin + p + " --version 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(p + " (camera modules) "), std::string::npos) << out;
    }
    std::string help = Camsim("play --help", &status);
    EXPECT_EQ(status, 0);
    for (const char* o : {"--out FILE", "--passes N", "--module FILE", "--pause-limit S", "--time-limit S", "--card DIR",
                          "--buttons FILE", "--realtime", "--camera MODEL", "--lcd FILE"})
        EXPECT_NE(help.find("\n  " + std::string(o)), std::string::npos) << o << "\n" << help;
}

} // namespace

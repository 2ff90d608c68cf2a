// `camsim play` as a user runs it: the demo card played through the linked player.o, with the
// status line (title and artist from the module's own reader), the passes, the clean end, the WAV,
// a button script, and one clear line for the mistakes a person can make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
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

std::string RunCamsim(const std::string& args, int* status) { return testkit::shell(kCamsim + " " + args + " 2>&1", status); }

double StartOf(const std::string& out, const std::string& file, size_t from = 0) {
    size_t at = out.find("] " + file, from); // a status line, not the listing before the run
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
    // The card as the camera sees it: FAT short names, in the order the files were written.
    std::string out = RunCamsim("play --card " + kDemo + " --passes 2 --out " + d.file("codec.wav"), &status);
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
    // listed as passed over, never started
    for (const char* f : {"/B/04_SKIP.MP2", "/B/README.TXT"}) {
        EXPECT_NE(out.find(std::string("passed  ") + f + ": not an .MP3 name"), std::string::npos) << out;
        EXPECT_EQ(out.find(std::string(f) + ": MPEG"), std::string::npos) << out;
    }
    // The end as a person reads it; the module's own end state only under --trace.
    // (about 2 x 12.8 s: the files' own lengths, without the silence that opens each start)
    EXPECT_NE(out.find("] played 3 files (6 starts) in 2 passes, 25."), std::string::npos) << out;
    EXPECT_EQ(out.find("quitting 2"), std::string::npos) << out;
    EXPECT_NE(out.find("every buffer freed, every semaphore deleted, every event record handed back"),
              std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(d.file("codec.wav").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 44 + 2 * 11025 * 20) << "about 28 s of codec output";
}

/* The player walks the card in its directory order, whatever that order is: under shuffled
 * listings the files start in the order camsim lists them (the listing is the card's own). */
TEST(CamsimPlay, PlaysInTheCardsDirectoryOrderWhateverItIs) {
    NEED_MODULE();
    accuracy::TempDir d;
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(seed);
        int status = -1;
        std::string out = RunCamsim(std::string("play --card-order shuffle:") + seed + " --card " + kDemo +
                                        " --out " + d.file("codec.wav"),
                                    &status);
        EXPECT_EQ(status, 0) << out;
        std::vector<std::string> listed, started;
        size_t at = 0;
        while ((at = out.find("  plays   ", at)) != std::string::npos) {
            at += 10;
            listed.push_back(out.substr(at, out.find('\n', at) - at));
        }
        for (const std::string& f : listed) {
            size_t start = out.find("] " + f + ": MPEG");
            ASSERT_NE(start, std::string::npos) << f << "\n" << out;
            started.push_back(f);
            EXPECT_TRUE(started.size() == 1 || start > out.find("] " + started[started.size() - 2] + ": MPEG"))
                << f << " started out of order\n" << out;
        }
        EXPECT_EQ(listed.size(), 3u) << out;
    }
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
        {"play --card " + kDemo + " --module /nonexistent/player.o", 2, "cannot read the module file"},
        {"run-module /nonexistent/module.o", 2, "cannot read the module file"},
        {"load --card " + kDemo + " --module /nonexistent/loader.o", 2, "cannot read the module file"},
        {"play --card " + kDemo + " --out " + kDemo, 2, "it is a folder"},
        {"play --card " + kDemo + " --out /nonexistent/codec.wav", 2, "cannot write /nonexistent/codec.wav"},
        {"play --card " + kDemo + " --out " + kDemo + "/02_TONES.MP3", 2, "it is the input"},
        {"play --card " + kDemo + " --card-order shuffle:18446744073709551616", 2, "unknown card order"},
        {"--bogus", 2, "camsim: unknown option --bogus (see --help)\n"},
        {"", 2, "camsim: a command is needed: "},
        {"play --card " + kDemo + " --camera hp-c500 --out /tmp/camsim_play_hp.wav", 1, "does not run on this camera"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        int status = -1;
        std::string out = RunCamsim(c.args, &status);
        EXPECT_EQ(status, c.status) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        if (c.status == 2) {
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        }
    }
}

/* The habits of command-line programs: -V, model names in any letter case, a value as the next
 * word or after '=', every 64-bit shuffle seed, help within 80 columns. */
TEST(CamsimPlay, CommandLineHabits) {
    NEED_MODULE();
    accuracy::TempDir d;
    int status = -1;
    EXPECT_EQ(RunCamsim("-V", &status), "camsim (camera modules) 1.0.0\n");
    EXPECT_EQ(status, 0);
    for (const std::string args : {"--camera DC220 --card-order shuffle:18446744073709551615",
                                    "--camera=Dc220 --card-order=shuffle:12345678901234567890"}) {
        SCOPED_TRACE(args);
        std::string out = RunCamsim("play " + args + " --card " + kDemo + " --out " + d.file("c.wav"), &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("KODAK DIGITAL SCIENCE DC220"), std::string::npos) << out;
    }
    for (const char* command : {"", "play", "load", "run-module", "demo", "exports"}) {
        SCOPED_TRACE(command);
        std::string help = RunCamsim(std::string(command) + " --help", &status);
        EXPECT_EQ(status, 0);
        size_t from = 0, longest = 0;
        for (size_t nl; (nl = help.find('\n', from)) != std::string::npos; from = nl + 1)
            longest = std::max(longest, nl - from);
        EXPECT_LT(longest, 80u) << help;
    }
}

// The mono 16-bit samples of a WAV file (the codec's output).
std::vector<int16_t> WavSamples(const std::string& path, int* rate) {
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm;
    *rate = b.size() >= 28 ? (int)(b[24] | b[25] << 8 | b[26] << 16 | (uint32_t)b[27] << 24) : 0;
    for (size_t i = 12; i + 8 <= b.size();) {
        uint32_t len = b[i + 4] | b[i + 5] << 8 | b[i + 6] << 16 | (uint32_t)b[i + 7] << 24;
        if (std::string(b.begin() + (long)i, b.begin() + (long)i + 4) == "data") {
            for (size_t j = i + 8; j + 1 < b.size() && j + 1 < i + 8 + len; j += 2)
                pcm.push_back((int16_t)(b[j] | b[j + 1] << 8));
            break;
        }
        i += 8 + len + (len & 1);
    }
    return pcm;
}

/* The time shown with "playing" is where the file's sound starts in the WAV (behind the silence
 * buffer that opens each start), also on a camera whose WAV time 0 (the first codec open) is not
 * camera time 0: the line then names the place in the WAV. */
TEST(CamsimPlay, ThePlayingTimeIsWhereTheSoundStartsInTheWav) {
    NEED_MODULE();
    accuracy::TempDir d;
    const std::string card = d.file("card");
    mkdir(card.c_str(), 0755);
    std::ofstream(card + "/A.MP3", std::ios::binary) << std::ifstream(kDemo + "/01_HELLO.MP3", std::ios::binary).rdbuf();
    for (const char* camera : {"dc290", "dc220"}) {
        SCOPED_TRACE(camera);
        int status = -1;
        std::string out =
            RunCamsim(std::string("play --camera ") + camera + " --card " + card + " --out " + d.file("c.wav"), &status);
        ASSERT_EQ(status, 0) << out;
        size_t line = out.find("0:00  playing");
        ASSERT_NE(line, std::string::npos) << out;
        double shown = std::stod(out.substr(out.rfind('[', line) + 1));
        size_t inWav = out.find("(at ", line);
        if (inWav != std::string::npos && inWav < out.find('\n', line)) shown = std::stod(out.substr(inWav + 4));
        int rate = 0;
        const std::vector<int16_t> pcm = WavSamples(d.file("c.wav"), &rate);
        size_t first = 0;
        while (first < pcm.size() && pcm[first] == 0) first++;
        ASSERT_LT(first, pcm.size());
        const double sound = double(first) / rate;
        EXPECT_LE(shown, sound + 0.0005) << out;
        EXPECT_LT(sound - shown, 0.02) << "the sound starts " << sound << " s into the WAV\n" << out;
    }
}

struct Burst {
    double onset;     // seconds: where the 10 ms envelope first reaches half the loudest level
    double frequency; // Hz, from the zero crossings of the burst's steady middle
};

// The tone bursts of a span of a codec recording, found by their envelope.
std::vector<Burst> FindBursts(const std::vector<int16_t>& all, int rate, double from, double to) {
    const size_t a0 = std::min(all.size(), (size_t)(from * rate)), z0 = std::min(all.size(), (size_t)(to * rate));
    const std::vector<int16_t> pcm(all.begin() + (long)a0, all.begin() + (long)z0);
    const size_t win = (size_t)rate / 100;
    std::vector<double> env(pcm.size() > win ? pcm.size() - win : 0);
    double sum = 0, loudest = 0;
    for (size_t i = 0; i < pcm.size(); i++) {
        sum += std::abs((double)pcm[i]);
        if (i >= win) sum -= std::abs((double)pcm[i - win]);
        if (i + 1 >= win && i + 1 - win < env.size()) loudest = std::max(loudest, env[i + 1 - win] = sum / (double)win);
    }
    std::vector<Burst> bursts;
    for (size_t i = 1; i < env.size(); i++) {
        if (!(env[i - 1] < loudest / 2 && env[i] >= loudest / 2)) continue;
        size_t end = i;
        while (end < env.size() && env[end] >= loudest / 4) end++;
        // the middle of the burst, well away from its edges
        size_t a = i + (end - i) / 5, z = end - (end - i) / 5;
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t k = a; k + 1 < z; k++)
            if (pcm[k] < 0 && pcm[k + 1] >= 0) {
                double at = (double)k + (double)-pcm[k] / (double)(pcm[k + 1] - pcm[k]);
                if (first < 0) first = at;
                last = at;
                crossings++;
            }
        if (crossings >= 2)
            bursts.push_back({from + ((double)i + (double)win / 2) / rate, (crossings - 1) * rate / (last - first)});
        i = end;
    }
    return bursts;
}

// Tone files at all nine sample rates play in camsim at their true speed and pitch: each holds
// two 500 Hz bursts of 1 s whose onsets lie 2.5 s apart, and the codec's recording must show both
// the distance and the frequency within 0.5%. (The tones are at -6 dBFS: louder Layer III tones
// at the MPEG-2 and MPEG-2.5 rates come out of the decoder distorted, whatever the output path.)
TEST(CamsimPlay, EverySampleRatePlaysAtItsTrueSpeedAndPitch) {
    NEED_MODULE();
    if (!accuracy::have_tool("sox") || !accuracy::have_tool("lame")) GTEST_SKIP() << "sox or lame is missing";
    accuracy::TempDir d;
    mkdir(d.file("card").c_str(), 0755);
    const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    std::vector<std::string> names;
    for (int rate : rates) {
        const std::string r = std::to_string(rate), burst = d.file(r + "b.wav"), tone = d.file(r + ".wav");
        ASSERT_EQ(accuracy::run({"sox", "-n", "-r", r, "-c", "1", "-b", "16", burst, "synth", "1", "sine", "500",
                                 "vol", "0.5", "pad", "0.5", "1"}), 0);
        ASSERT_EQ(accuracy::run({"sox", burst, burst, tone}), 0);
        const char* kbps = rate <= 12000 ? "32" : rate <= 24000 ? "64" : "128";
        char name[16];
        std::snprintf(name, sizeof name, "R%05d.MP3", rate);
        names.push_back(name);
        ASSERT_EQ(accuracy::run({"lame", "--quiet", "-m", "m", "-b", kbps, "--resample", std::to_string(rate / 1000.0),
                                 tone, d.file("card/") + name}), 0) << rate;
    }
    int status = -1;
    std::string out = RunCamsim("play --card " + d.file("card") + " --out " + d.file("codec.wav"), &status);
    ASSERT_EQ(status, 0) << out;
    int wavRate = 0;
    const std::vector<int16_t> pcm = WavSamples(d.file("codec.wav"), &wavRate);
    ASSERT_EQ(wavRate, 11025);
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(std::to_string(rates[i]) + " Hz");
        // each file's span of the recording: from its start to the next one's (or the end)
        const double from = StartOf(out, "/B/" + names[i]);
        const double to = i + 1 < names.size() ? StartOf(out, "/B/" + names[i + 1]) : (double)pcm.size() / wavRate;
        ASSERT_GE(from, 0) << out;
        std::vector<Burst> bursts = FindBursts(pcm, wavRate, from, to);
        std::string found;
        for (auto& b : bursts) found += std::to_string(b.onset) + " s, " + std::to_string(b.frequency) + " Hz\n";
        ASSERT_EQ(bursts.size(), 2u) << found;
        EXPECT_NEAR(bursts[1].onset - bursts[0].onset, 2.5, 2.5 * 0.005) << "the playing speed\n" << found;
        EXPECT_NEAR(bursts[0].frequency, 500.0, 500.0 * 0.005) << "the pitch\n" << found;
        EXPECT_NEAR(bursts[1].frequency, 500.0, 500.0 * 0.005) << "the pitch\n" << found;
    }
}

} // namespace

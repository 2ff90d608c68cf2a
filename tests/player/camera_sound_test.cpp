// What the camera plays, judged as a listener hears it: `camsim play` on a card with one file,
// the codec's recording held against the best 11025 Hz rendering of the same file (mpg123's
// float output, (L+R)/2, taken to 11025 Hz by sox's very-high-quality resampler), aligned, at
// gain 1, over the whole band, and its worst 20 ms segment. Beside it, what this decoder could
// give with a perfect converter: qdec's own output taken to 11025 Hz by sox the same way.
//
// Material: music (a real recording taken to each of the nine stream rates and encoded with lame),
// speech (espeak-ng, pushed to full scale) and tones at every rate, and the real files of the
// shared real-world folder. Cases run in parallel, a few seconds of audio each; the table of
// figures is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "tests/accuracy/accuracy.h"

namespace {

const std::string kCamsim = std::string(BINARY_DIR) + "/bin/camsim";
const std::string kQdec = std::string(BINARY_DIR) + "/bin/qdec";
const std::string kModule = std::string(BINARY_DIR) + "/modules/player.o";
const int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr double kPi = 3.14159265358979323846;

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::vector<float> ReadFloats(const std::string& path) {
    std::vector<unsigned char> b;
    std::vector<float> v;
    if (!testkit::read_file(path, &b)) return v;
    v.resize(b.size() / 4);
    for (size_t i = 0; i < v.size(); i++) std::memcpy(&v[i], &b[4 * i], 4);
    return v;
}

bool WriteFloats(const std::string& path, const std::vector<float>& v) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(v.data(), 4, v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}

// Mono floats (full scale 1.0) at `rate` taken to 11025 Hz by sox -v, in units of 16-bit samples.
std::vector<double> ToCodecRate(const std::vector<float>& mono, double rate, const std::string& scratch) {
    std::vector<double> out;
    if (!WriteFloats(scratch + ".in", mono)) return out;
    char r[32];
    std::snprintf(r, sizeof r, "%.4f", rate);
    if (accuracy::run({"sox", "-t", "f32", "-r", r, "-c", "1", scratch + ".in", "-t", "f32", scratch + ".out", "rate",
                       "-v", "11025"}) != 0)
        return out;
    for (float x : ReadFloats(scratch + ".out")) out.push_back(32768.0 * x);
    return out;
}

// The reference: mpg123's float output, (L+R)/2, at 11025 Hz; the stream's rate in *rate.
std::vector<double> Reference(const std::string& mp3, const std::string& scratch, int* rate) {
    std::vector<double> out;
    if (accuracy::run({"mpg123", "-q", "-e", "f32", "--stereo", "--no-gapless", "--no-infoframe", "-s", mp3},
                      scratch + ".f32") != 0)
        return out;
    // the stream's rate, as an independent reader of the file finds it
    *rate = 0;
    if (accuracy::run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate", "-of",
                       "csv=p=0", mp3},
                      scratch + ".rate") != 0)
        return out;
    std::vector<unsigned char> b;
    testkit::read_file(scratch + ".rate", &b);
    *rate = std::atoi(std::string(b.begin(), b.end()).c_str());
    const std::vector<float> st = ReadFloats(scratch + ".f32");
    std::vector<float> mono(st.size() / 2);
    for (size_t i = 0; i < mono.size(); i++) mono[i] = 0.5f * (st[2 * i] + st[2 * i + 1]);
    return ToCodecRate(mono, *rate, scratch);
}

// qdec's output (the decoder's own rate) taken to 11025 Hz by sox: the perfect converter.
std::vector<double> Perfect(const std::string& mp3, int rate, const std::string& scratch) {
    std::vector<double> out;
    if (accuracy::run({kQdec, mp3, scratch + ".qdec.wav"}) != 0) return out;
    testkit::Wav w;
    if (!testkit::read_wav(scratch + ".qdec.wav", &w)) return out;
    std::vector<float> mono;
    for (int16_t s : w.samples) mono.push_back((float)s / 32768.0f);
    return ToCodecRate(mono, rate / 4.0, scratch);
}

// The codec's recording of `camsim play` on a card with the one file.
std::vector<double> Camera(const std::string& mp3, const std::string& scratch) {
    std::vector<double> out;
    mkdir((scratch + ".card").c_str(), 0755);
    std::vector<unsigned char> b;
    if (!testkit::read_file(mp3, &b)) return out;
    FILE* f = std::fopen((scratch + ".card/A.MP3").c_str(), "wb");
    if (!f) return out;
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    if (accuracy::run({kCamsim, "play", "--card", scratch + ".card", "--out", scratch + ".codec.wav"},
                      scratch + ".camsim.txt") != 0)
        return out;
    testkit::Wav w;
    if (!testkit::read_wav(scratch + ".codec.wav", &w) || w.rate != 11025) return out;
    for (int16_t s : w.samples) out.push_back(s);
    return out;
}

struct Judgement {
    bool ok = false;
    double snr = 0, worst = 0, worstAt = 0;
    int lag = 0, sign = 1;
};

// ours against ref at gain +-1 (the player's synthesis gives the opposite sign), aligned: a first
// guess from where each first reaches a tenth of its peak, then the best correlation around it.
// Whole band over the reference's span (ours silent where it has nothing), and the worst 20 ms
// segment; a segment quieter than -50 dBFS counts its signal as if it were at -50 dBFS.
Judgement Judge(const std::vector<double>& ref, const std::vector<double>& ours) {
    Judgement j;
    if (ref.empty() || ours.empty()) return j;
    auto onset = [](const std::vector<double>& v) {
        double peak = 0;
        for (double x : v) peak = std::max(peak, std::fabs(x));
        for (size_t i = 0; i < v.size(); i++)
            if (std::fabs(v[i]) >= peak / 10) return (long)i;
        return 0L;
    };
    const long ref0 = onset(ref), guess = onset(ours) - ref0;
    const size_t span = std::min(ref.size(), (size_t)ref0 + 3 * 11025); // 3 s from the onset
    auto at = [&](long lag, long i) {
        const long k = i + lag;
        return k >= 0 && k < (long)ours.size() ? ours[(size_t)k] : 0.0;
    };
    double best = -1;
    for (long lag = guess - 300; lag <= guess + 300; lag++) {
        double c = 0;
        for (size_t i = (size_t)ref0; i < span; i++) c += ref[i] * at(lag, (long)i);
        if (std::fabs(c) > best) best = std::fabs(c), j.lag = (int)lag, j.sign = c < 0 ? -1 : 1;
    }
    double sig = 0, err = 0;
    j.worst = 1e9;
    const size_t seg = 11025 / 50;
    for (size_t s = 0; s + seg <= ref.size(); s += seg) {
        double ss = 0, ee = 0;
        for (size_t i = s; i < s + seg; i++) {
            const double e = j.sign * at(j.lag, (long)i) - ref[i];
            ss += ref[i] * ref[i];
            ee += e * e;
        }
        sig += ss;
        err += ee;
        const double floor = 104.0 * 104.0 * (double)seg;
        const double db = 10 * std::log10(std::max(ss, floor) / std::max(ee, 1e-9));
        if (db < j.worst) j.worst = db, j.worstAt = (double)s / 11025.0;
    }
    j.snr = 10 * std::log10(sig / std::max(err, 1e-9));
    j.ok = true;
    return j;
}

// Runs every job on a few threads (each job runs its own programs in its own scratch files).
void Parallel(size_t count, const std::function<void(size_t)>& job) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; t++)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < count;) job(i);
        });
    for (auto& t : pool) t.join();
}

struct Case {
    std::string name, mp3;
    int rate = 0;
    Judgement camera, perfect;
    std::vector<double> ours; // the camera's samples, aligned to the reference (tones)
    bool ok = false;
};

void JudgeCase(Case* c, const std::string& scratch) {
    const std::vector<double> ref = Reference(c->mp3, scratch, &c->rate);
    const std::vector<double> cam = Camera(c->mp3, scratch);
    const std::vector<double> per = c->rate > 0 ? Perfect(c->mp3, c->rate, scratch) : std::vector<double>();
    c->camera = Judge(ref, cam);
    c->perfect = Judge(ref, per);
    c->ok = c->camera.ok && c->perfect.ok;
    if (c->ok)
        for (size_t i = 0; i < ref.size(); i++) {
            const long k = (long)i + c->camera.lag;
            c->ours.push_back(k >= 0 && k < (long)cam.size() ? c->camera.sign * cam[(size_t)k] : 0.0);
        }
}

void PrintTable(const char* title, const std::vector<Case>& cases) {
    std::printf("%s\n  %-34s %6s  %22s  %22s\n", title, "file", "rate", "camera: whole, worst", "perfect: whole, worst");
    for (const Case& c : cases)
        std::printf("  %-34s %6d  %8.1f dB %8.1f dB  %8.1f dB %8.1f dB%s\n", c.name.c_str(), c.rate, c.camera.snr,
                    c.camera.worst, c.perfect.snr, c.perfect.worst, c.ok ? "" : "  (failed to run)");
}

// Encodes a 16-bit mono or stereo WAV at `rate` with lame, at a bit rate that suits the rate.
bool Encode(const std::string& wav, int rate, bool stereo, const std::string& mp3) {
    const char* kbps = rate <= 12000 ? "32" : rate <= 24000 ? "64" : "128";
    char r[16];
    std::snprintf(r, sizeof r, "%g", rate / 1000.0);
    return accuracy::run({"lame", "--quiet", "-m", stereo ? "j" : "m", "-b", kbps, "--resample", r, wav, mp3}) == 0;
}

#define NEED_TOOLS()                                                                                       \
    do {                                                                                                   \
        if (!Exists(kModule)) GTEST_SKIP() << "player.o is built in the plain configuration only";          \
        for (const char* t : {"mpg123", "ffprobe", "sox", "lame", "espeak-ng"})                                       \
            if (!accuracy::have_tool(t)) GTEST_SKIP() << t << " is missing";                               \
    } while (0)

// Music (a real recording, pushed to full scale) and speech at all nine rates.
TEST(CameraSound, MusicAndSpeechAtEveryRate) {
    NEED_TOOLS();
    const std::string music = std::string(testkit::realworld_dir()) + "/pangzero/UPiPang.mp3";
    if (!Exists(music)) GTEST_SKIP() << music << " is missing";
    accuracy::TempDir d;
    ASSERT_EQ(accuracy::run({"mpg123", "-q", "-w", d.file("music-full.wav"), music}), 0);
    ASSERT_EQ(accuracy::run({"sox", d.file("music-full.wav"), d.file("music.wav"), "trim", "8", "3", "norm", "-1"}), 0);
    ASSERT_EQ(accuracy::run({"espeak-ng", "-w", d.file("speech-raw.wav"),
                             "The camera plays every file at its true speed and pitch."}), 0);
    ASSERT_EQ(accuracy::run({"sox", d.file("speech-raw.wav"), d.file("speech.wav"), "norm", "-1"}), 0);
    std::vector<Case> cases;
    for (const char* kind : {"music", "speech"})
        for (int rate : kRates) {
            Case c;
            c.name = std::string(kind) + " " + std::to_string(rate);
            c.mp3 = d.file(c.name.substr(0, c.name.find(' ')) + std::to_string(rate) + ".mp3");
            cases.push_back(c);
        }
    Parallel(cases.size(), [&](size_t i) {
        Case& c = cases[i];
        const bool isMusic = c.name[0] == 'm';
        const int rate = kRates[i % 9];
        const std::string wav = c.mp3 + ".wav";
        if (accuracy::run({"sox", d.file(isMusic ? "music.wav" : "speech.wav"), wav, "rate", "-v",
                           std::to_string(rate)}) != 0 ||
            !Encode(wav, rate, isMusic, c.mp3))
            return;
        JudgeCase(&c, c.mp3);
    });
    PrintTable("music and speech, the camera's output and a perfect converter on the same decode:", cases);
    auto isMusic = [](const Case& c) { return c.name[0] == 'm'; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.ok);
        if (c.rate == 48000) {
            // music 47.5 dB; speech, whose sibilants fill 5-6 kHz, 39 dB: the band the decoder
            // keeps ends at 5282 Hz, sox's reference at about 5.4 kHz
            EXPECT_GE(c.camera.snr, isMusic(c) ? 45.0 : 38.0);
            EXPECT_GE(c.camera.worst, 10.0) << "at " << c.camera.worstAt << " s";
        } else if (c.rate == 44100) {
            // the decoder's own output keeps the alias of its band edge; the camera's cuts it
            EXPECT_GE(c.camera.snr, c.perfect.snr + 5.0) << "the band's end costs more than it gains";
            EXPECT_GE(c.camera.worst, c.perfect.worst) << "at " << c.camera.worstAt << " s";
        } else {
            EXPECT_GE(c.camera.snr, c.perfect.snr - 0.5);
            EXPECT_GE(c.camera.worst, c.perfect.worst - 3.0) << "a click at " << c.camera.worstAt << " s";
        }
    }
}

// The amplitude of `hz` in a span of the signal (Blackman-Harris window), relative to `amp`, dB.
double LevelDb(const std::vector<double>& v, size_t from, size_t to, double hz, double amp) {
    double re = 0, im = 0, wsum = 0;
    for (size_t i = from; i < to && i < v.size(); i++) {
        const double u = 2 * kPi * (double)(i - from) / (double)(to - from);
        const double w = 0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2 * u) - 0.01168 * std::cos(3 * u);
        re += w * v[i] * std::cos(2 * kPi * hz * (double)i / 11025.0);
        im += w * v[i] * std::sin(2 * kPi * hz * (double)i / 11025.0);
        wsum += w;
    }
    return 20 * std::log10(2 * std::hypot(re, im) / wsum / amp + 1e-12);
}

// Tones at every rate: 2 s of 440 Hz at -3 dBFS, then 2 s at 0.9 of the top of the decoder's
// band (or of the codec's, 5512.5 Hz, where that is lower); at 44.1 kHz 2 s more 2% above
// 5512.5 Hz, whose alias the decoder puts at 5403 Hz. The largest image or alias of the 440 Hz
// tone (at the decoder's rate's multiples +-440 Hz, folded into the codec's band), the level of
// the high tone, and at 44.1 kHz the alias.
TEST(CameraSound, TonesAtEveryRate) {
    NEED_TOOLS();
    accuracy::TempDir d;
    std::vector<Case> cases;
    for (int rate : kRates) {
        Case c;
        c.name = "tones " + std::to_string(rate);
        c.mp3 = d.file("tones" + std::to_string(rate) + ".mp3");
        c.rate = rate;
        cases.push_back(c);
    }
    const double amp = 32768.0 * std::pow(10.0, -3.0 / 20);
    auto high = [](int rate) { return 0.9 * std::min(rate / 8.0, 5512.5); };
    Parallel(cases.size(), [&](size_t i) {
        Case& c = cases[i];
        const int rate = c.rate;
        const std::string wav = c.mp3 + ".wav";
        std::vector<std::string> parts;
        for (double f : {440.0, high(rate), 5512.5 * 1.02}) {
            if (f > 5512.5 && rate != 44100) break;
            const std::string p = wav + std::to_string(parts.size()) + ".wav";
            if (accuracy::run({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", p, "synth", "2", "sine",
                               std::to_string(f), "vol", "-3dB"}) != 0)
                return;
            parts.push_back(p);
        }
        std::vector<std::string> cat = {"sox"};
        cat.insert(cat.end(), parts.begin(), parts.end());
        cat.push_back(wav);
        if (accuracy::run(cat) != 0 || !Encode(wav, rate, false, c.mp3)) return;
        JudgeCase(&c, c.mp3);
    });
    std::printf("tones: largest image or alias of 440 Hz, level of the high tone (dB against the tone)\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.ok);
        const double fin = c.rate / 4.0;
        // the tones' spans in the reference's time, the middle second of each
        const size_t s440 = 11025 / 2 + 2000, sHigh = s440 + 2 * 11025, sAlias = sHigh + 2 * 11025;
        double worst = -300, worstAt = 0;
        for (int a = 1; a <= 8; a++)
            for (double f : {a * fin - 440, a * fin + 440}) {
                f = std::fmod(f, 11025.0);
                if (f > 5512.5) f = 11025.0 - f;
                if (std::fabs(f - 440) < 20 || f < 20) continue;
                const double db = LevelDb(c.ours, s440, s440 + 11025, f, amp);
                if (db > worst) worst = db, worstAt = f;
            }
        const double h = LevelDb(c.ours, sHigh, sHigh + 11025, high(c.rate), amp);
        const double href = LevelDb(c.ours, s440, s440 + 11025, 440.0, amp);
        std::printf("  %6d Hz: 440 Hz at %5.2f dB, its largest image or alias %6.1f dBc (%.0f Hz); %.0f Hz %5.2f dB from 440 Hz",
                    c.rate, href, worst, worstAt, high(c.rate), h - href);
        EXPECT_LE(worst, -60.0) << worstAt << " Hz";
        if (c.rate == 44100) {
            const double alias = LevelDb(c.ours, sAlias, sAlias + 11025, 11025.0 - 5512.5 * 1.02, amp);
            std::printf("; 5622.75 Hz aliased at %.1f dBc", alias);
            EXPECT_LE(alias, -40.0);
        }
        EXPECT_NEAR(h, href, 1.0) << "flat to 0.9 of the band";
        std::printf("\n");
    }
}

// Every real file of the shared folder: at 8-32 kHz within 0.5 dB of a perfect converter on the
// same decode; at 44.1 kHz the median at least 6 dB above the decoder's own output (42.9 dB
// against 32.5 when the band edge was sent as decoded).
TEST(CameraSound, RealFiles) {
    NEED_TOOLS();
    const std::string kRealWorld = testkit::realworld_dir();
    if (!Exists(kRealWorld)) GTEST_SKIP() << kRealWorld << " is missing";
    accuracy::TempDir d;
    std::vector<Case> cases;
    for (const std::string& f : accuracy::mp3_files(kRealWorld)) {
        if (accuracy::is_pcm_wav(f)) continue;
        Case c;
        c.name = f.substr(kRealWorld.size() + 1);
        c.mp3 = f;
        cases.push_back(c);
    }
    ASSERT_FALSE(cases.empty());
    Parallel(cases.size(), [&](size_t i) { JudgeCase(&cases[i], d.file("r" + std::to_string(i))); });
    PrintTable("real files, the camera's output and a perfect converter on the same decode:", cases);
    std::vector<double> at44, raw44;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.ok);
        if (c.rate == 44100) {
            at44.push_back(c.camera.snr);
            raw44.push_back(c.perfect.snr);
        } else if (c.rate < 44100) {
            EXPECT_GE(c.camera.snr, c.perfect.snr - 0.5);
        }
    }
    ASSERT_FALSE(at44.empty());
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::printf("44.1 kHz files: median %.1f dB over %zu files, the decoder's own output %.1f dB\n", median(at44),
                at44.size(), median(raw44));
    EXPECT_GE(median(at44), median(raw44) + 6.0);
}

} // namespace

// Scenarios of the player on the simulated camera (see harness.h).
#include "tests/player/harness.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sys/stat.h>

#include "sim/camera_os.h"
#include "sim/files.h"
#include "sim/kernel.h"
#include "tests/player/player_globals.h"
#include "tests/support/programs.h"
#include "tests/support/wav.h"
#include "player/playback/rate_convert.h"

namespace playertest {

namespace {

// A function static, so the folder is made on first use and the paths that Fixture caches stay
// usable in later tests. QdecExpected writes its WAV here too.
accuracy::TempDir& FixtureDir() {
    static accuracy::TempDir dir;
    return dir;
}

bool Encode(const std::string& kind, double seconds, const std::string& out) {
    auto& d = FixtureDir();
    // Gives an empty path when the WAV can't be written. The branch for that kind is then skipped
    // and control falls through to the final return false, the same result as for an unknown kind.
    auto wav = [&](int rate, int ch) {
        std::string w = d.file(kind + ".wav");
        return accuracy::write_test_wav(w, rate, ch, seconds) ? w : std::string();
    };
    std::string w;
    if (kind == "l2-44-stereo" && !(w = wav(44100, 2)).empty())
        return accuracy::run({"twolame", "--quiet", "-b", "128", "-m", "s", w, out}) == 0;
    if (kind == "l2-22-mono" && !(w = wav(22050, 1)).empty())
        return accuracy::run({"twolame", "--quiet", "-b", "64", "-m", "m", w, out}) == 0;
    // Encodes straight into out and then tags that same file in place, so the audio is that of
    // l2-44-stereo and the tag is the sole difference.
    if (kind == "l2-tagged") {
        if (!Encode("l2-44-stereo", seconds, out)) return false;
        return accuracy::run({"id3v2", "--id3v2-only", "-t", "Tagged", "-a", "Artist", out}) == 0;
    }
    if (kind == "l3-44-joint" && !(w = wav(44100, 2)).empty())
        return accuracy::run({"lame", "--quiet", "-t", "-b", "128", "-m", "j", w, out}) == 0;
    if (kind == "l3-22-mono" && !(w = wav(22050, 1)).empty())
        return accuracy::run({"lame", "--quiet", "-t", "-b", "48", "-m", "m", w, out}) == 0;
    if (kind == "l3-11-mono" && !(w = wav(11025, 1)).empty())
        return accuracy::run({"lame", "--quiet", "-t", "-b", "16", "-m", "m", w, out}) == 0;
    if (kind == "l3-48-dual" && !(w = wav(48000, 2)).empty())
        return accuracy::run({"lame", "--quiet", "-t", "-b", "160", "-m", "d", w, out}) == 0;
    return false;
}

} // namespace

std::string Fixture(const std::string& kind, double seconds) {
    static std::map<std::string, std::string> made;
    std::string key = kind + "@" + std::to_string(seconds);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    // The number of entries made so far keeps names apart when one kind is asked for at several
    // lengths: l3-44-joint at 10 s as the first fixture gets suffix 0, and at 0.5 s as the second
    // gets suffix 1.
    std::string out = FixtureDir().file(kind + "-" + std::to_string(made.size()) + ".mp3");
    // A failure is cached as an empty path, so a missing encoder is not run again for the same
    // kind and length.
    if (!Encode(kind, seconds, out)) out.clear();
    made[key] = out;
    return out;
}

int StreamRateOf(int decoderRate) {
    // The division drops the remainder, so multiplying back is not enough: 22050 / 4 is 5512, but
    // 5512 * 4 is 22048. The table recovers 22050; the product serves just for rates outside it.
    for (int r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        if (r / 4 == decoderRate) return r;
    return decoderRate * 4;
}

// The decoder's samples taken to the codec's rate as the playback task takes them (band_cut: the
// decoder kept nothing above RATECONV_BAND_TOP, as the player asks of Layer III).
std::vector<int16_t> AtCodecRate(const std::vector<int16_t>& pcm, int streamRate, bool bandCut) {
    rate_converter c;
    rateconv_init(&c, (uint32_t)streamRate, bandCut);
    if (!rateconv_active(&c) || pcm.empty()) return pcm;
    // Room for six output samples per input sample plus 16, shared by the run and the finish: the
    // finish writes after the first n samples and is told how much space is left.
    std::vector<int16_t> out(pcm.size() * 6 + 16);
    int used = 0;
    int n = rateconv_run(&c, pcm.data(), (int)pcm.size(), out.data(), (int)out.size(), &used);
    n += rateconv_finish(&c, out.data() + n, (int)out.size() - n);
    out.resize((size_t)n);
    return out;
}

// What the codec records: the least significant bit is the DAC's own (dropped).
std::vector<int16_t> Recorded(std::vector<int16_t> pcm) {
    // Clearing the bit rounds towards minus infinity: 5 becomes 4 and -1 becomes -2.
    for (auto& s : pcm) s = (int16_t)(s & ~1);
    return pcm;
}

// The first frame of a host file, as the stream driver finds it: the decoder's rate and the layer;
// false when there is none.
bool Probe(const std::string& hostPath, int* rate, int* layer) {
    FILE* f = std::fopen(hostPath.c_str(), "rb");
    if (!f) return false;
    testkit::StreamOptions start;
    // No decoding steps are wanted, just the rate and layer found at the start of the stream.
    start.max_steps = 0;
    const testkit::StreamRun run = testkit::decode_stream(testkit::file_read, f, start);
    std::fclose(f);
    *rate = run.out_rate;
    *layer = run.layer;
    return run.start > 0;
}

// The band the player asks of the decoder for a stream of this decoder rate.
int PlayerBand(int decoderRate) { return rateconv_band((uint32_t)StreamRateOf(decoderRate)); }

std::vector<int16_t> Expected(const std::string& hostPath) {
    std::vector<int16_t> pcm;
    int rate = 0, layer = 0;
    std::string err;
    if (!Probe(hostPath, &rate, &layer)) return {};
    // The band has to be set before decoding, yet depends on the stream's rate, hence the probe
    // first. The setting belongs to the decoder and not to this call, so it goes back to 0 even
    // when decoding fails; otherwise later decodes in the program would inherit it.
    audio_decode_band(PlayerBand(rate));
    const bool ok = testkit::decode_file(hostPath, &pcm, &rate, &err);
    audio_decode_band(0);
    if (!ok) return {};
    return Recorded(AtCodecRate(pcm, StreamRateOf(rate), layer == 3));
}

std::vector<int16_t> QdecExpected(const std::string& hostPath) {
    int rate = 0, layer = 0;
    if (!Probe(hostPath, &rate, &layer)) return {};
    std::string wav = FixtureDir().file("qdec-out.wav");
    std::vector<std::string> qdec = {std::string(BINARY_DIR) + "/bin/qdec", hostPath, wav};
    // Inserted right after the program name, ahead of the two paths. A band of 0 leaves the option
    // out.
    if (const int band = PlayerBand(rate)) qdec.insert(qdec.begin() + 1, {"--band", std::to_string(band)});
    if (accuracy::run(qdec) != 0) return {};
    testkit::Wav w;
    if (!testkit::read_wav(wav, &w)) return {};
    return Recorded(AtCodecRate(w.samples, StreamRateOf(w.rate), layer == 3));
}

// The player's globals are shared by the whole test program, so scenarios must not overlap:
// constructing a second one resets the state under the first.
Scenario::Scenario(const std::string& camera) : dir_(std::make_unique<accuracy::TempDir>()) {
    ResetPlayerGlobals();
    config_.camera = camera;
    config_.cardDir = dir_->path();
    // The player's name filter is tested on the names exactly as written here (lower case,
    // mixed case, long): the card shows host names, not the FAT short names a camera would show.
    config_.longNames = true;
}

Scenario::~Scenario() {
    // The camera stops first, because the player's tasks run on it and use the globals that are
    // reset next.
    camera_.shut_down();
    ResetPlayerGlobals();
}

void Scenario::addBytes(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::ofstream f(dir_->file(name), std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    // boot() hands this list to the card as the listing order, so a name added after boot has no
    // place in it.
    order_.push_back(name);
}

void Scenario::addFile(const std::string& name, const std::string& hostPath) {
    addBytes(name, testkit::file_bytes(hostPath));
}

void Scenario::addDirectory(const std::string& name) {
    mkdir(dir_->file(name).c_str(), 0755);
    order_.push_back(name);
}

std::string Scenario::cardPath(const std::string& name) const { return dir_->file(name); }

sim::Simulator& Scenario::boot() {
    camera_.boot(config_);
    camera_.sim().card().setDirectoryOrder("/B/", order_);
    // The labels matter beyond reports: sessions() collects audio by the label "cache".
    camera_.sim().codec().setLabeller([](uint32_t a) { return LabelOf(a); });
    return camera_.sim();
}

void Scenario::press(double seconds, uint16_t control, double hold) {
    // Both events are queued at once in virtual time, so boot() must come first. press(1.0, 9)
    // with the default hold posts the press at 1.0 s and the release at 1.7 s.
    camera_.sim().os().postButton(sim::seconds(seconds), true, control);
    camera_.sim().os().postButton(sim::seconds(seconds + hold), false, control);
}

void Scenario::start() { sim().startApplication([] { return Entry(); }, "tCameraApp"); }

void Scenario::quitAfterPasses(int passes) {
    camera_.sim().card().onListingEnd = [this, passes](const std::string& dir) {
        // Listings of other folders are not counted. The test for 0 keeps a quit already under way
        // from being set back to 1, which would undo the 2 that runToCleanEnd waits for.
        if (dir == "/B/" && ++listingEnds_ >= passes && Quitting() == 0) SetQuitting(1);
    };
}

bool Scenario::soundTaskAlive() const {
    // An ended task can still be in the kernel's list, so the name alone does not prove that it is
    // running.
    for (auto& t : camera_.sim().kernel().tasks())
        if (t.name == "StreamSound" && !t.ended) return true;
    return false;
}

bool Scenario::runToCleanEnd(double maxSeconds) {
    return camera_.run_until([this] { return Quitting() == 2 && TaskState() == 5 && !soundTaskAlive(); },
                             maxSeconds);
}

sim::RunResult Scenario::runFor(double seconds) { return camera_.sim().runFor(sim::seconds(seconds)); }

const std::vector<sim::Segment>& Scenario::segments() const { return camera_.sim().codec().segments(); }

std::vector<std::string> Scenario::codecCalls() const { return camera_.sim().codec().callTexts(false); }

std::vector<Session> Scenario::sessions() const {
    std::vector<Session> out;
    for (auto& c : camera_.sim().codec().calls())
        if (c.name == "sndOpenCodec" || c.name == "AUDOpenCodec") out.push_back({c.time, {}, {}});
    const auto& samples = camera_.sim().codec().samples();
    for (auto& s : segments()) {
        if (s.kind != sim::Segment::Kind::Buffer) continue;
        Session* into = nullptr;
        // The last open at least 7 ticks before the segment wins. With opens at ticks 100 and 500,
        // a buffer starting at 503 still belongs to the first session and one at 507 to the
        // second.
        for (auto& ses : out)
            if (ses.open + 7 * sim::kUnitsPerTick <= s.start) into = &ses; // after its power-up
        // Starts too early for the first session, or no codec was opened.
        if (!into) continue;
        into->segments.push_back(s);
        // A cache buffer whose range runs past the recorded samples stays in segments but adds
        // nothing to cacheSamples, which also keeps the copy within the recording.
        if (s.label == "cache" && s.firstSample + s.samples <= samples.size())
            into->cacheSamples.insert(into->cacheSamples.end(), samples.begin() + (long)s.firstSample,
                                      samples.begin() + (long)(s.firstSample + s.samples));
    }
    return out;
}

} // namespace playertest

// Scenarios of the player on the simulated camera, for the integration tests: a card made in a
// temporary folder, the player's units linked into the test program, a run in virtual time, and
// the codec's segment log cut into power-up sessions and compared with the reference decode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/codec.h"
#include "sim/simulator.h"
#include "tests/accuracy/accuracy.h"
#include "tests/support/camera.h"

namespace playertest {

// Puts every global of the player back to its initial value, as a fresh load of the module has
// them (the units are linked once into the test program and used by many scenarios).
void ResetPlayerGlobals();

// Test streams made with Debian's encoders (cached for the test program's life), or "" when the
// encoder is missing. kind: "l2-44-stereo", "l2-22-mono", "l3-44-joint", "l3-22-mono",
// "l3-11-mono" (MPEG-2.5), "l3-48-dual", "l2-tagged" (Layer II behind an ID3v2.3 tag).
std::string Fixture(const std::string& kind, double seconds = 1.5);

// The player's decode of a host file at the codec's rate (the band the player asks of the decoder,
// then the playback path's rate converter), lowest bit cleared: what the codec must receive.
std::vector<int16_t> Expected(const std::string& hostPath);

// The stream rate behind a decoder output rate (a quarter of it, rounded down: 2756 for 11025).
int StreamRateOf(int decoderRate);
// Decoder output of a stream of this rate, taken to the codec's rate as the playback task does
// (bandCut: the decoder kept nothing above RATECONV_BAND_TOP, as for Layer III).
std::vector<int16_t> AtCodecRate(const std::vector<int16_t>& pcm, int streamRate, bool bandCut);

// qdec's output for a host file (the program the project ships, which writes the decoder's own
// rate), with the player's band, taken to the codec's rate, lowest bit cleared; empty when qdec
// is missing or fails.
std::vector<int16_t> QdecExpected(const std::string& hostPath);

// One codec power-up: the segments sent between one codec open and the next.
struct Session {
    sim::Time open = 0;
    std::vector<sim::Segment> segments;
    std::vector<int16_t> cacheSamples; // the samples of every cache entry sent, in order
};

class Scenario {
public:
    explicit Scenario(const std::string& camera = "dc290");
    ~Scenario();

    // The card: files copied in from host paths under the given names, in this listing order.
    void addFile(const std::string& name, const std::string& hostPath);
    void addBytes(const std::string& name, const std::vector<unsigned char>& bytes);
    void addDirectory(const std::string& name);
    std::string cardPath(const std::string& name) const;

    sim::Config& config() { return config_; }
    // Boots the camera (after the card is complete); buttons and faults may be set up after it.
    sim::Simulator& boot();
    sim::Simulator& sim() { return camera_.sim(); }
    void press(double seconds, uint16_t control, double holdSeconds = 0.7);
    // Starts the player's entry as the camera OS does.
    void start();
    // Sets `quitting` when the play list reaches the end of its passes-th listing of "/B/".
    void quitAfterPasses(int passes);
    // Runs until the clean end (quitting 2, MP3TaskState 5, no sound task); false on timeout.
    bool runToCleanEnd(double maxSeconds);
    sim::RunResult runFor(double seconds);

    bool soundTaskAlive() const;
    std::vector<Session> sessions() const;
    // Every segment of the log in order.
    const std::vector<sim::Segment>& segments() const;
    std::vector<std::string> codecCalls() const;

private:
    std::unique_ptr<accuracy::TempDir> dir_;
    std::vector<std::string> order_;
    sim::Config config_;
    testkit::Camera camera_;
    int listingEnds_ = 0;
};

} // namespace playertest

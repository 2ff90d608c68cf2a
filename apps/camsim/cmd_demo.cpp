// `camsim demo`: boots the camera and runs the built-in demo application (demo_app.cpp),
// printing what it does; the codec's output goes to a WAV file.
#include <cstdio>
#include <string>

#include "apps/camsim/camsim.h"
#include "apps/camsim/demo_app.h"
#include "sim/codec.h"
#include "sim/smc2.h"

namespace {

// Turns the demo's options into a configuration that writes a WAV, boots the camera and runs
// demo_entry as its application until every task ends or the time limit stops it. This pointer is
// set right after boot and cleared before the simulator is destroyed; in between, demo_note uses
// it to stamp its lines with simulated time. The status is 0 only when all tasks ended and no
// problems were listed, while a WAV error is thrown instead.
sim::Simulator* g_sim = nullptr;

int runDemo(const camsim::Options& o, std::vector<std::string>& args) {
    std::string out = camsim::takeValue(args, "--out").value_or("demo.wav");
    std::string n = camsim::takeValue(args, "--buffers").value_or("12");
    camsim::expectNoMore(args);
    if (out == "-") throw camsim::UsageError("demo prints its report on standard output: give --out a file name");
    char* end = nullptr;
    long buffers = std::strtol(n.c_str(), &end, 10);
    // "12x" leaves end at the x and is refused; empty text parses as 0 and fails the lower bound.
    if (*end || buffers < 1 || buffers > 10000) throw camsim::UsageError("--buffers takes a number from 1 to 10000");
    demo_tone_buffers = int(buffers);

    sim::Config c = camsim::makeConfig(o);
    c.wavPath = out;
    c.keepSamples = false;
    auto s = camsim::boot(o, c);
    g_sim = s.get();
    std::printf("camsim demo: %s / %s, %s\n", s->os().vendor().c_str(), s->os().product().c_str(),
                o.realtime ? "real time" : "virtual time");
    s->startApplication([] { return demo_entry(); });
    auto keyboard = camsim::startKeyboard(*s);
    s->trace().setKeep(false); // printed with --trace, not kept
    // Room for the queue part and every tone buffer of 2048 samples.
    sim::RunResult r = s->runFor(sim::seconds(60) + sim::Time(buffers) * 2048 * sim::kUnitsPerSample);
    std::printf("[%10s] run ended: %s\n", camsim::formatTime(r.time).c_str(), sim::stopReasonName(r.reason));
    int status = 0;
    if (r.reason != sim::StopReason::AllTasksEnded) {
        std::printf("%s\n", r.report.c_str());
        status = 1;
    }
    for (auto& p : s->problems()) {
        std::printf("problem: %s\n", p.c_str());
        status = 1;
    }
    // Both counts are copied out here because the simulator is gone by the time the last line
    // prints them.
    uint64_t samples = s->codec().timelineSamples();
    uint64_t buffersSent = s->smc2().buffersCompleted();
    s->codec().finish(s->now());
    std::string wavError = s->codec().wavError();
    // Cleared first so demo_note cannot follow a dangling pointer; the keyboard goes next, while
    // the simulator it was started on still exists.
    g_sim = nullptr;
    keyboard.reset();
    s.reset();
    if (!wavError.empty()) throw camsim::RunError(wavError);
    std::printf("WAV written to %s (%llu samples, %.2f s at 11025 Hz, %llu buffers sent)\n", out.c_str(),
                static_cast<unsigned long long>(samples), double(samples) / 11025.0,
                static_cast<unsigned long long>(buffersSent));
    return status;
}

camsim::Registration reg({"demo", "run the built-in demo application (tasks, a queue, a tone into a WAV)",
                          "[--out FILE.wav] [--buffers N]", runDemo});

} // namespace

// With no simulator set, the stamp is ten blanks, which keeps the text aligned.
extern "C" void demo_note(const char* text) {
    std::printf("[%10s] %s\n", g_sim ? camsim::formatTime(g_sim->now()).c_str() : "", text);
    std::fflush(stdout);
}

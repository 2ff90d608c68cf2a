// `camsim play`: links the player module (player.o) into the simulated camera, runs it on a card
// and shows what plays: the file, its title and artist (read by the module's own song-information
// reader, called on a simulated task of its own as other code on the camera would call it), the
// position, and whether it plays or is paused. After N whole passes over the card it sets the
// module's `quitting` (when the play list reaches the end of its listing, so no file is cut
// short), waits for the player's clean end and reports it. In real time the keyboard drives the
// camera's controls.
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "apps/camsim/camsim.h"
#include "apps/camsim/module_options.h"
#include "sim/camera_os.h"
#include "sim/codec.h"
#include "sim/files.h"
#include "sim/kernel.h"
#include "sim/smc2.h"

extern "C" int taskDelay(int ticks);

namespace {

// Ctrl-C asks the player to quit (the pass is finished quickly, the WAV completed); a second
// Ctrl-C ends camsim at once.
std::atomic<bool>* g_quitRequest = nullptr;
extern "C" void OnInterrupt(int) {
    if (g_quitRequest) *g_quitRequest = true;
    std::signal(SIGINT, SIG_DFL);
}

// The module's song-information record, as the module exports it: three texts and a length.
struct SongInfo {
    char* title;
    char* artist;
    char* album;
    uint32_t length;
};

// What camsim reads and calls in the linked module, resolved by name.
struct PlayerModule {
    int (*entry)(void) = nullptr;
    int* quitting = nullptr;
    int* taskState = nullptr;
    int* cameraType = nullptr;
    int* startsDone = nullptr; // optional: the outcome counter of the module's starts
    char* fname = nullptr;
    void (*setSongInfo)(SongInfo*, const char*) = nullptr;
    void (*clearSongInfo)(SongInfo*) = nullptr;
};

template <typename T>
T Resolve(sim::LinkedModule& m, const char* name, bool required = true) {
    void* p = m.symbol(name);
    if (!p && required) throw camsim::RunError(std::string("the module does not export ") + name);
    return reinterpret_cast<T>(p);
}

std::string DefaultModulePath() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "player.o";
    exe[n] = 0;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../modules/player.o";
}

const char* StateName(int s) {
    switch (s) {
    case 0: return "starting";
    case 1: return "idle";
    case 2: return "playing";
    case 3: return "paused";
    case 4: return "shutting down";
    case 5: return "ended";
    default: return "?";
    }
}

std::string Clock(double seconds) {
    char b[32];
    int s = (int)seconds;
    std::snprintf(b, sizeof b, "%d:%02d", s / 60, s % 60);
    return b;
}

// The keyboard in real time: p pause/resume, n skip, o power, q quit.
class Keyboard {
public:
    Keyboard(sim::Simulator& s, int cameraClass, std::atomic<bool>& quit) : s_(s), class_(cameraClass), quit_(quit) {
        if (!isatty(0)) return;
        tcgetattr(0, &saved_);
        termios raw = saved_;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 1;
        tcsetattr(0, TCSANOW, &raw);
        active_ = true;
        thread_ = std::thread([this] { loop(); });
    }
    ~Keyboard() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (active_) tcsetattr(0, TCSANOW, &saved_);
    }

private:
    void press(uint16_t control) {
        // held long enough for the event handler's and the play list's polls to see it
        s_.os().postFromHost(true, control);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        s_.os().postFromHost(false, control);
    }
    void loop() {
        while (!stop_) {
            char c = 0;
            if (read(0, &c, 1) != 1) continue;
            bool class0 = class_ == 0;
            if (c == 'p') press(class0 ? 12 : 9);
            if (c == 'n') press(class0 ? 14 : 23);
            if (c == 'o') press(class0 ? 11 : 24);
            if (c == 'q') quit_ = true;
        }
    }
    sim::Simulator& s_;
    int class_;
    std::atomic<bool>& quit_;
    std::atomic<bool> stop_{false};
    bool active_ = false;
    termios saved_{};
    std::thread thread_;
};

int runPlay(const camsim::Options& o, std::vector<std::string>& args) {
    camsim::ModuleOptions mo = camsim::takeModuleOptions(args);
    std::string out = camsim::takeValue(args, "--out").value_or("codec.wav");
    std::string passesText = camsim::takeValue(args, "--passes").value_or("1");
    std::string modulePath = camsim::takeValue(args, "--module").value_or(DefaultModulePath());
    camsim::expectNoMore(args);
    char* end = nullptr;
    long passes = std::strtol(passesText.c_str(), &end, 10);
    if (*end || passes < 1 || passes > 100000) throw camsim::UsageError("--passes takes a number from 1 to 100000");
    if (o.card.empty()) throw camsim::UsageError("play needs --card DIR (the folder that is the card's /B/)");
    if (access(modulePath.c_str(), R_OK) != 0)
        throw camsim::UsageError("cannot read the player module " + modulePath + " (build it, or give --module FILE)");

    sim::Config c = camsim::makeConfig(o);
    camsim::applyModuleOptions(mo, c);
    c.wavPath = out;
    c.keepSamples = false;
    auto s = camsim::boot(o, c);
    s->trace().setKeep(o.trace);

    sim::LinkedModule& mod = camsim::linkModule(modulePath);
    PlayerModule p;
    p.entry = Resolve<int (*)(void)>(mod, "entry");
    p.quitting = Resolve<int*>(mod, "quitting");
    p.taskState = Resolve<int*>(mod, "MP3TaskState");
    p.cameraType = Resolve<int*>(mod, "camera_type");
    p.startsDone = Resolve<int*>(mod, "MP3StartsDone", false);
    p.fname = Resolve<char*>(mod, "fname");
    p.setSongInfo = Resolve<void (*)(SongInfo*, const char*)>(mod, "SetBasicSongInfo");
    p.clearSongInfo = Resolve<void (*)(SongInfo*)>(mod, "ClearBasicSongInfo");

    std::printf("camsim play: %s / %s, card %s, %ld pass%s, %s\n", s->os().vendor().c_str(),
                s->os().product().c_str(), o.card.c_str(), passes, passes == 1 ? "" : "es",
                o.realtime ? "real time" : "virtual time");
    std::fflush(stdout);

    // Passes: the play list's listing of "/B/" reaching its end closes a pass.
    long passesDone = 0;
    s->card().onListingEnd = [&](const std::string& dir) {
        if (dir != "/B/") return;
        ++passesDone;
        if (passesDone >= passes && *p.quitting == 0) *p.quitting = 1;
    };

    std::atomic<bool> quitKey{false};
    g_quitRequest = &quitKey;
    std::signal(SIGINT, OnInterrupt);
    bool tty = isatty(1);
    bool soundTaskSeen = false;
    auto soundTaskAlive = [&] {
        for (auto& t : s->kernel().tasks())
            if (t.name == "StreamSound") {
                soundTaskSeen = true;
                if (!t.ended) return true;
            }
        return false;
    };
    auto cleanEnd = [&] { return *p.quitting == 2 && *p.taskState == 5 && !soundTaskAlive(); };
    // entry returns only on a camera the player does not run on
    auto entryReturned = [&] {
        for (auto& t : s->kernel().tasks())
            if (t.name == "tApp" && t.ended) return true;
        return false;
    };

    // The status line, on a simulated task of its own (the lowest priority): it reads the module's
    // exported state and calls the module's song-information reader on the file that plays.
    int filesPlayed = 0;
    s->spawn("tStatus", 250, [&] {
        std::string file, title, artist;
        int lastState = -1, lastStarts = -1;
        sim::Time fileStart = 0, pausedAt = 0, pausedTotal = 0, lastPrint = 0;
        for (;;) {
            taskDelay(6);
            if (quitKey && *p.quitting == 0) *p.quitting = 1;
            int state = *p.taskState;
            int starts = p.startsDone ? *p.startsDone : 0;
            sim::Time now = s->now();
            bool newFile = (state == 2 || state == 3) && (starts != lastStarts || file != p.fname);
            if (newFile) {
                file = p.fname;
                lastStarts = starts;
                SongInfo info{};
                p.setSongInfo(&info, p.fname);
                title = info.title ? info.title : "";
                artist = info.artist ? info.artist : "";
                p.clearSongInfo(&info);
                fileStart = now;
                pausedTotal = 0;
                filesPlayed++;
                if (tty) std::printf("\n");
            }
            if (state == 3 && lastState != 3) pausedAt = now;
            if (state != 3 && lastState == 3) pausedTotal += now - pausedAt;
            bool changed = newFile || state != lastState;
            if ((state == 2 || state == 3) && (changed || (tty && now - lastPrint >= sim::seconds(0.5)))) {
                sim::Time at = (state == 3 ? pausedAt : now) - fileStart - pausedTotal;
                std::string who = title.empty() ? "" : "  \"" + title + "\"" + (artist.empty() ? "" : " by " + artist);
                std::printf("%s[%10s] %s%s  %s  %s%s", tty ? "\r" : "", camsim::formatTime(now).c_str(), file.c_str(),
                            who.c_str(), Clock(double(at) / double(sim::kUnitsPerSecond)).c_str(), StateName(state),
                            tty ? "   " : "\n");
                std::fflush(stdout);
                lastPrint = now;
            }
            lastState = state;
            if ((*p.quitting == 2 && state == 5) || entryReturned()) return 0;
        }
    });

    std::unique_ptr<Keyboard> keys;
    if (o.realtime) {
        keys = std::make_unique<Keyboard>(*s, *p.cameraType, quitKey);
        std::printf("keys: p pause/resume, n next file, o power, q quit\n");
    }
    auto started = std::chrono::steady_clock::now();
    s->startApplication([&] { return p.entry(); });
    sim::RunResult r = s->runUntil([&] { return cleanEnd() || entryReturned(); }, sim::seconds(1000.0 * 3600.0));
    double hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    keys.reset();
    std::signal(SIGINT, SIG_DFL);
    g_quitRequest = nullptr;
    if (tty) std::printf("\n");

    int status = 0;
    if (r.reason == sim::StopReason::Condition && cleanEnd()) {
        std::printf("[%10s] clean end after %ld pass%s: quitting 2, MP3TaskState 5, the sound task has ended\n",
                    camsim::formatTime(r.time).c_str(), passesDone, passesDone == 1 ? "" : "es");
    } else if (r.reason == sim::StopReason::PowerDown) {
        std::printf("[%10s] the camera was switched off: %s\n", camsim::formatTime(r.time).c_str(), r.report.c_str());
    } else if (entryReturned() && !soundTaskSeen) {
        std::printf("[%10s] the player does not run on this camera (class %d): nothing was started\n",
                    camsim::formatTime(r.time).c_str(), *p.cameraType);
        status = 1;
    } else {
        std::printf("[%10s] run ended: %s\n%s\n", camsim::formatTime(r.time).c_str(), sim::stopReasonName(r.reason),
                    r.report.c_str());
        status = 1;
    }
    if (r.reason == sim::StopReason::Condition && cleanEnd()) {
        auto problems = s->problems();
        for (auto& line : problems) std::printf("problem: %s\n", line.c_str());
        if (problems.empty())
            std::printf("every buffer freed, every semaphore deleted, every event record handed back\n");
        else
            status = 1;
    }
    uint64_t samples = s->codec().timelineSamples();
    s->codec().finish(s->now());
    std::string wavError = s->codec().wavError();
    s.reset();
    if (!wavError.empty()) throw camsim::RunError(wavError);
    std::printf("%d file start%s shown; codec output written to %s (%.2f s at 11025 Hz); %.2f s of host time\n",
                filesPlayed, filesPlayed == 1 ? "" : "s", out.c_str(), double(samples) / 11025.0, hostSeconds);
    camsim::finishModuleOptions(mo);
    return status;
}

camsim::Registration reg({"play", "link the player module and play the card's MP3 files",
                          "--card DIR [--camera MODEL] [--out codec.wav] [--buttons FILE] [--passes N] "
                          "[--realtime] [--module player.o]",
                          runPlay});

} // namespace

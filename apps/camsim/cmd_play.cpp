// `camsim play`: links the player module (player.o) into the simulated camera, runs it on a card
// and shows what plays. Before playing it lists the card as the player will walk it: what it
// plays and what it passes over, and why. While it plays, a status line shows the file, its
// title and artist (read by the module's own song-information reader, called on a simulated
// task of its own as other code on the camera would call it), the stream's format at each
// start, the position, and whether it plays or is paused; every button event the camera hands
// to the player is shown as it is delivered. After N whole passes over the card it sets the
// module's `quitting` (when the play list reaches the end of its listing, so no file is cut
// short), waits for the player's clean end and reports it. A run cannot run away: a player left
// paused with no scripted event to come is told to quit after --pause-limit, and the overall
// --time-limit is named when it is reached. In real time the keyboard drives the controls.
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "apps/camsim/camsim.h"
#include "apps/camsim/module_options.h"
#include "sim/camera_os.h"
#include "sim/card_bottom.h"
#include "sim/codec.h"
#include "sim/files.h"
#include "sim/kernel.h"
#include "sim/output_bottom.h"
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

// The module's description of the stream it plays (MP3Format), as the module exports it: seven
// 32-bit ints, filled at each start before the start is counted.
struct StreamFormatRecord {
    int32_t layer;       // 1, 2 or 3
    int32_t version;     // 10 MPEG-1, 20 MPEG-2, 25 MPEG-2.5
    int32_t mode;        // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int32_t stream_rate; // Hz; the decoder gives a quarter of it
    int32_t bitrate;     // bit/s, 0 for free format
    int32_t codec_rate;  // Hz
    int32_t converted;   // 0 sent as decoded, 1 band-limited to the codec's rate, 2 band edge low-passed
};

// What camsim reads and calls in the linked module, resolved by name.
struct PlayerModule {
    int (*entry)(void) = nullptr;
    int* quitting = nullptr;
    int* taskState = nullptr;
    int* cameraType = nullptr;
    int* startsDone = nullptr; // optional: the outcome counter of the module's starts
    char* fname = nullptr;
    const StreamFormatRecord* format = nullptr; // optional: the stream being played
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

std::string Hex(unsigned char c) {
    char b[8];
    std::snprintf(b, sizeof b, "\\x%02X", c);
    return b;
}

// A file name for the terminal: UTF-8 passes, control characters (C0, DEL, C1) and bytes that
// are no UTF-8 are shown as \xNN, so no name can send an escape sequence to the terminal.
std::string ShowName(const std::string& in) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t n = in.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x20 || c == 0x7F) {
            out += Hex(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool ok = len > 0 && i + std::size_t(len) <= n;
        for (int k = 1; ok && k < len; ++k) ok = (p[i + std::size_t(k)] & 0xC0) == 0x80;
        if (ok && len == 2 && c == 0xC2 && p[i + 1] < 0xA0) ok = false; // U+0080-U+009F: C1 controls
        if (!ok) {
            out += Hex(c);
            ++i;
            continue;
        }
        out.append(in, i, std::size_t(len));
        i += std::size_t(len);
    }
    return out;
}

// A tag text (ISO-8859-1) for the terminal: letters as UTF-8, control characters as \xNN.
std::string ShowTag(const std::string& in) {
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            out += Hex(c);
        else if (c < 0x80)
            out += char(c);
        else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The card as the player will walk it: the entries of "/B/" in the order the card lists them
// (through the simulator's directory calls, so short names and listing order are the card's),
// each with the player's verdict.
struct CardListing {
    bool listed = false;
    std::vector<std::pair<std::string, std::string>> entries; // path, why it is passed over ("": plays)
    std::size_t plays = 0;
};

constexpr std::size_t kPathMax = 127; // characters of path the player's start command carries

CardListing ListCard(sim::Card& card) {
    CardListing l;
    void* dir = card.openDirectory("/B/");
    if (!dir) return l;
    l.listed = true;
    while (void* e = card.nextEntry(dir)) {
        // The kernel's directory entry holds the name and nothing else.
        std::string name(static_cast<const char*>(e));
        std::string path = "/B/" + name;
        std::string host = card.resolve(path.c_str());
        sim::host::Kind kind = host.empty() ? sim::host::Kind::Missing : sim::host::kindOf(host);
        std::size_t dot = name.rfind('.');
        bool mp3 = dot != std::string::npos && name.compare(dot + 1, std::string::npos, "MP3") == 0;
        std::string why;
        if (kind == sim::host::Kind::Directory)
            why = "a folder (folders are not entered)";
        else if (!mp3)
            why = "not an .MP3 name (the extension must be MP3 in capitals)";
        else if (path.size() > kPathMax)
            why = "path too long (" + std::to_string(path.size()) + " characters, at most " +
                  std::to_string(kPathMax) + ")";
        else if (kind != sim::host::Kind::File)
            why = "cannot be opened";
        l.plays += why.empty();
        l.entries.push_back({path, why});
    }
    card.closeDirectory(dir);
    return l;
}

// The stream's format and how the decoder's output reaches the codec, from the module's own
// description of the file it has just started: "MPEG-1 Layer III, 44100 Hz, 128 kbit/s, joint
// stereo; decoder 11025 Hz, codec 11025 Hz".
std::string StreamFormat(const StreamFormatRecord* f) {
    if (!f || f->stream_rate <= 0) return "";
    static const char* const modes[4] = {"stereo", "joint stereo", "dual channel", "mono"};
    const char* version = f->version == 25 ? "MPEG-2.5" : f->version == 20 ? "MPEG-2" : "MPEG-1";
    const char* layer = f->layer == 1 ? "I" : f->layer == 2 ? "II" : "III";
    std::string t = std::string(version) + " Layer " + layer + ", " + std::to_string(f->stream_rate) + " Hz, ";
    t += f->bitrate > 0 ? std::to_string(f->bitrate / 1000) + " kbit/s, " : "free format, ";
    t += modes[f->mode & 3];
    const int decoded = f->stream_rate / 4;
    t += "; decoder " + std::to_string(decoded) + " Hz, codec " + std::to_string(f->codec_rate) + " Hz";
    if (f->converted == 2) {
        t += " (band edge low-passed)";
    } else if (f->converted) {
        t += " (converted by a band-limited filter)";
    } else if (decoded != f->codec_rate) {
        char b[64];
        std::snprintf(b, sizeof b, ", not converted: plays at %.2fx speed", double(f->codec_rate) / double(decoded));
        t += b;
    }
    return t;
}

// What a control does on the camera's class (the class 0 Kodak models have the snd codec).
std::string ControlMeaning(bool class0, uint16_t id, bool pressed) {
    if (class0) {
        if (id == 14) return "next file";
        if (id == 12) return "pause/resume";
        if (id == 11) return pressed ? "power off" : "power";
    } else {
        if (id == 23) return "next file";
        if (id == 9) return "pause/resume";
        if (id == 24) return pressed ? "power" : "power off";
    }
    return "no meaning to the player";
}

double ParseSeconds(const std::string& option, const std::string& text, double max) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(v > 0) || v > max)
        throw camsim::UsageError(option + " takes a number of seconds above 0 and at most " +
                                 std::to_string((long long)max));
    return v;
}

// An output must be none of the run's inputs: the module, the button script, a file of the card.
void CheckNotAnInput(const std::string& out, const camsim::Options& o, const std::string& modulePath) {
    if (out == "-") return;
    std::vector<std::string> inputs{modulePath};
    if (!o.buttons.empty()) inputs.push_back(o.buttons);
    std::vector<std::string> names;
    if (!o.card.empty() && sim::host::listDirectory(o.card, &names))
        for (auto& n : names) inputs.push_back(o.card + "/" + n);
    for (auto& in : inputs)
        if (sim::host::sameFile(out, in)) throw camsim::UsageError("cannot write " + out + ": it is the input " + in);
}

int runPlay(const camsim::Options& o, std::vector<std::string>& args) {
    camsim::ModuleOptions mo = camsim::takeModuleOptions(args);
    std::string out = camsim::takeValue(args, "--out").value_or("codec.wav");
    std::string passesText = camsim::takeValue(args, "--passes").value_or("1");
    std::string modulePath = camsim::takeValue(args, "--module").value_or(DefaultModulePath());
    std::string pauseText = camsim::takeValue(args, "--pause-limit").value_or("60");
    std::string limitText = camsim::takeValue(args, "--time-limit").value_or("3600000");
    camsim::expectNoMore(args);
    char* end = nullptr;
    long passes = std::strtol(passesText.c_str(), &end, 10);
    if (*end || passes < 1 || passes > 100000) throw camsim::UsageError("--passes takes a number from 1 to 100000");
    const double maxSeconds = 3600.0 * 1e5;
    const sim::Time pauseLimit = sim::seconds(ParseSeconds("--pause-limit", pauseText, maxSeconds));
    const double limitSeconds = ParseSeconds("--time-limit", limitText, maxSeconds);
    if (o.card.empty()) throw camsim::UsageError("play needs --card DIR (the folder that is the card's /B/)");
    if (out.empty()) throw camsim::UsageError("--out needs a file name (or - for standard output)");
    if (access(modulePath.c_str(), R_OK) != 0)
        throw camsim::UsageError("cannot read the player module " + modulePath + " (build it, or give --module FILE)");
    const bool toStdout = out == "-";
    if (toStdout && isatty(STDOUT_FILENO))
        throw camsim::UsageError("--out - writes a WAV stream to standard output, which is a terminal here "
                                 "(send it to a player: | play -)");
    CheckNotAnInput(out, o, modulePath);
    if (mo.lcdPath) CheckNotAnInput(*mo.lcdPath, o, modulePath);
    // With the WAV on standard output, everything camsim says goes to standard error.
    FILE* msg = toStdout ? stderr : stdout;

    sim::Config c = camsim::makeConfig(o);
    camsim::applyModuleOptions(mo, c);
    if (c.traceEcho) c.traceEcho = msg;
    c.wavPath = out;
    c.keepSamples = false;
    auto s = camsim::boot(o, c);
    s->trace().setKeep(o.trace);
    if (!s->codec().wavError().empty()) throw camsim::RunError(s->codec().wavError());

    sim::LinkedModule& mod = camsim::linkModule(modulePath);
    PlayerModule p;
    p.entry = Resolve<int (*)(void)>(mod, "entry");
    p.quitting = Resolve<int*>(mod, "quitting");
    p.taskState = Resolve<int*>(mod, "MP3TaskState");
    p.cameraType = Resolve<int*>(mod, "camera_type");
    p.startsDone = Resolve<int*>(mod, "MP3StartsDone", false);
    p.format = Resolve<const StreamFormatRecord*>(mod, "MP3Format", false);
    p.fname = Resolve<char*>(mod, "fname");
    p.setSongInfo = Resolve<void (*)(SongInfo*, const char*)>(mod, "SetBasicSongInfo");
    p.clearSongInfo = Resolve<void (*)(SongInfo*)>(mod, "ClearBasicSongInfo");

    std::fprintf(msg, "camsim play: %s / %s, card %s, %ld pass%s, %s\n", s->os().vendor().c_str(),
                 s->os().product().c_str(), ShowName(o.card).c_str(), passes, passes == 1 ? "" : "es",
                 o.realtime ? "real time" : "virtual time");

    // What the player will play and pass over, before it runs.
    CardListing listing = ListCard(s->card());
    if (!listing.listed) {
        std::fprintf(msg, "the card's /B/ cannot be listed: nothing can play\n");
        s->codec().abandonWav();
        return 1;
    }
    std::fprintf(msg, "card /B/, in the order the player walks it: %zu file%s to play, %zu passed over\n",
                 listing.plays, listing.plays == 1 ? "" : "s", listing.entries.size() - listing.plays);
    for (auto& [f, why] : listing.entries) {
        if (why.empty())
            std::fprintf(msg, "  plays   %s\n", ShowName(f).c_str());
        else
            std::fprintf(msg, "  passed  %s: %s\n", ShowName(f).c_str(), why.c_str());
    }
    if (listing.plays == 0) {
        std::fprintf(msg, "nothing on the card can play (the player plays files of /B/ named *.MP3)\n");
        s->codec().abandonWav();
        return 1;
    }
    std::fflush(msg);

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
    // A reader of standard output that goes away (the player closed) is a failed write, not a
    // signal that would leave the terminal in raw mode.
    if (toStdout) std::signal(SIGPIPE, SIG_IGN);
    bool tty = isatty(fileno(msg));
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

    // Each button event as the camera hands it to the player.
    const bool class0 = s->codec().family() == sim::CodecFamily::Snd;
    s->os().onDeliver = [&](const sim::CameraEvent& e) {
        if (e.kind != 2) return;
        std::fprintf(msg, "%s[%10s] button %u %s (%s)\n", tty ? "\r" : "", camsim::formatTime(s->now()).c_str(),
                     unsigned(e.control), e.state ? "pressed" : "released",
                     ControlMeaning(class0, e.control, e.state != 0).c_str());
        std::fflush(msg);
    };

    std::shared_ptr<void> keys;
    if (o.realtime) keys = camsim::startKeyboard(*s, [&](char ch) {
        if (ch == 'q') quitKey = true;
    });

    // The status line, on a simulated task of its own (the lowest priority): it reads the module's
    // exported state and calls the module's song-information reader on the file that plays.
    int filesPlayed = 0;
    bool pauseLimitHit = false;
    std::string outputGone;
    s->spawn("tStatus", 250, [&] {
        std::string file, who;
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
                std::string title = info.title ? info.title : "", artist = info.artist ? info.artist : "";
                p.clearSongInfo(&info);
                who = title.empty() ? "" : "  \"" + ShowTag(title) + "\"";
                if (!artist.empty()) who += (title.empty() ? "  by " : " by ") + ShowTag(artist);
                fileStart = now;
                pausedTotal = 0;
                filesPlayed++;
                const std::string format = StreamFormat(p.format);
                if (!format.empty())
                    std::fprintf(msg, "%s[%10s] %s: %s\n", tty && filesPlayed > 1 ? "\n" : "",
                                 camsim::formatTime(now).c_str(), ShowName(file).c_str(), format.c_str());
            }
            if (state == 3 && lastState != 3) pausedAt = now;
            if (state != 3 && lastState == 3) pausedTotal += now - pausedAt;
            bool changed = newFile || state != lastState;
            if ((state == 2 || state == 3) && (changed || (tty && now - lastPrint >= sim::seconds(0.5)))) {
                sim::Time at = (state == 3 ? pausedAt : now) - fileStart - pausedTotal;
                std::fprintf(msg, "%s[%10s] %s%s  %s  %s%s", tty ? "\r" : "", camsim::formatTime(now).c_str(),
                             ShowName(file).c_str(), who.c_str(),
                             Clock(double(at) / double(sim::kUnitsPerSecond)).c_str(), StateName(state),
                             tty ? "   " : "\n");
                std::fflush(msg);
                lastPrint = now;
            }
            // No runaway: paused, nothing scripted left and no keyboard to resume it.
            if (state == 3 && lastState == 3 && !keys && !pauseLimitHit && s->os().eventsPending() == 0 &&
                now - pausedAt >= pauseLimit && *p.quitting == 0) {
                pauseLimitHit = true;
                std::fprintf(msg, "%s[%10s] the player has been paused for %s with no button event left to "
                                  "come: telling it to quit (--pause-limit sets this time)\n",
                             tty ? "\n" : "", camsim::formatTime(now).c_str(),
                             camsim::formatTime(now - pausedAt).c_str());
                *p.quitting = 1;
            }
            if (outputGone.empty() && !s->codec().wavFailure().empty()) {
                outputGone = s->codec().wavFailure();
                std::fprintf(msg, "%s[%10s] %s: telling the player to quit\n", tty ? "\n" : "",
                             camsim::formatTime(now).c_str(), outputGone.c_str());
                if (*p.quitting == 0) *p.quitting = 1;
            }
            lastState = state;
            if ((*p.quitting == 2 && state == 5) || entryReturned()) return 0;
        }
    });

    if (keys) std::fprintf(msg, "keys: p or space pause/resume, n next file, o power, q quit\n");
    auto started = std::chrono::steady_clock::now();
    s->startApplication([&] { return p.entry(); });
    sim::RunResult r =
        s->runUntil([&] { return cleanEnd() || entryReturned(); }, sim::seconds(limitSeconds));
    double hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    keys.reset();
    std::signal(SIGINT, SIG_DFL);
    g_quitRequest = nullptr;
    s->os().onDeliver = nullptr;
    if (tty) std::fprintf(msg, "\n");

    int status = 0;
    bool clean = r.reason == sim::StopReason::Condition && cleanEnd();
    if (clean) {
        std::fprintf(msg, "[%10s] clean end after %ld pass%s: quitting 2, MP3TaskState 5, the sound task has ended\n",
                     camsim::formatTime(r.time).c_str(), passesDone, passesDone == 1 ? "" : "es");
        if (pauseLimitHit) {
            std::fprintf(msg, "the run was ended by the pause limit, not by the passes asked for\n");
            status = 1;
        }
    } else if (r.reason == sim::StopReason::PowerDown) {
        std::fprintf(msg, "[%10s] the camera was switched off: %s\n", camsim::formatTime(r.time).c_str(),
                     r.report.c_str());
    } else if (entryReturned() && !soundTaskSeen) {
        std::fprintf(msg, "[%10s] the player does not run on this camera (class %d): nothing was started\n",
                     camsim::formatTime(r.time).c_str(), *p.cameraType);
        status = 1;
    } else if (r.reason == sim::StopReason::TimeLimit) {
        std::fprintf(msg, "[%10s] the time limit of %s of camera time was reached with the player still running "
                          "(--time-limit sets it)\n",
                     camsim::formatTime(r.time).c_str(), camsim::formatTime(sim::seconds(limitSeconds)).c_str());
        status = 1;
    } else {
        std::fprintf(msg, "[%10s] run ended: %s\n%s\n", camsim::formatTime(r.time).c_str(),
                     sim::stopReasonName(r.reason), r.report.c_str());
        status = 1;
    }
    if (clean) {
        auto problems = s->problems();
        for (auto& line : problems) std::fprintf(msg, "problem: %s\n", line.c_str());
        if (problems.empty())
            std::fprintf(msg, "every buffer freed, every semaphore deleted, every event record handed back\n");
        else
            status = 1;
    }
    uint64_t samples = s->codec().timelineSamples();
    s->codec().finish(s->now());
    std::string wavError = s->codec().wavError();
    const camsim::LcdShown shown = camsim::lcdShown(mo, *s);
    s.reset();
    if (!outputGone.empty()) throw camsim::RunError(outputGone);
    if (!wavError.empty()) throw camsim::RunError(wavError);
    std::fprintf(msg, "%d file start%s shown; codec output written to %s (%.2f s at 11025 Hz); %.2f s of host time\n",
                 filesPlayed, filesPlayed == 1 ? "" : "s", toStdout ? "standard output" : out.c_str(),
                 double(samples) / 11025.0, hostSeconds);
    camsim::finishModuleOptions(mo, shown, msg);
    return status;
}

camsim::Registration reg({"play", "link the player module and play the card's MP3 files",
                          "--card DIR [--camera MODEL] [--out codec.wav|-] [--buttons FILE] [--passes N] "
                          "[--realtime] [--module player.o] [--pause-limit SECONDS] [--time-limit SECONDS] "
                          "[--no-firmware-symtbl] [--lcd FILE.png]",
                          runPlay});

} // namespace

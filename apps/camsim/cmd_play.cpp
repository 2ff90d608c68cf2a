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
// Ctrl-C quits as the q key does; SIGTERM and SIGHUP stop the run and drop its output (the old
// file stays). The module's records are read through the module's own headers.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/camsim/camsim.h"
#include "apps/camsim/module_options.h"
#include "apps/common/stream_probe.h"
#include "player/playback/MP3Task.h"
#include "player/songinfo/ID3.h"
#include "sim/camera_os.h"
#include "sim/card_bottom.h"
#include "sim/codec.h"
#include "sim/files.h"
#include "sim/kernel.h"
#include "sim/memory.h"
#include "sim/output_bottom.h"
#include "sim/smc2.h"

extern "C" int taskDelay(int ticks);

namespace {

// The module's records as its own headers lay them out (BasicSongInfo, MP3StreamFormat); their
// sizes are the module's interface with other code on the camera.
static_assert(sizeof(BasicSongInfo) == 16, "three text pointers and a 32-bit length on a 32-bit camera");
static_assert(sizeof(MP3StreamFormat) == 7 * 4, "seven 32-bit ints");

// What camsim reads and calls in the linked module, resolved by name.
struct PlayerModule {
    int (*entry)(void) = nullptr;
    int* quitting = nullptr;
    int* taskState = nullptr;
    int* cameraType = nullptr;
    int* startsDone = nullptr; // optional: the outcome counter of the module's starts
    int* lastStart = nullptr;  // optional: that outcome (MP3_START_...)
    char* fname = nullptr;
    const MP3StreamFormat* format = nullptr; // optional: the stream being played
    const void* silence = nullptr;           // optional: the silence buffer (no_sound_cache)
    void (*setSongInfo)(BasicSongInfo*, const char*) = nullptr;
    void (*clearSongInfo)(BasicSongInfo*) = nullptr;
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
    if (s >= 3600)
        std::snprintf(b, sizeof b, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(b, sizeof b, "%d:%02d", s / 60, s % 60);
    return b;
}

std::string Plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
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
// each with the player's verdict. An .MP3 file is probed as the player will start it: the
// decoder's stream driver searches it for its first frame.
struct CardEntry {
    std::string path;     // as the camera sees it: "/B/DRIPDR~1.MP3"
    std::string hostName; // the host's name when the card shows another: "Drip Drop.mp3"
    std::string why;      // why it is passed over ("": it plays)
    bool mp3 = false;     // an .MP3 name the player starts (and fails on, when `why` is set)
};
struct CardListing {
    bool listed = false;
    std::vector<CardEntry> entries;
    std::size_t plays = 0, fails = 0;
};

CardListing ListCard(sim::Card& card) {
    CardListing l;
    void* dir = card.openDirectory("/B/");
    if (!dir) return l;
    l.listed = true;
    while (void* e = card.nextEntry(dir)) {
        CardEntry c;
        // The kernel's directory entry holds the name and nothing else.
        std::string name(static_cast<const char*>(e));
        c.path = "/B/" + name;
        std::string host = card.resolve(c.path.c_str());
        std::string hostName = host.substr(host.rfind('/') + 1);
        if (!host.empty() && hostName != name) c.hostName = hostName;
        sim::host::Kind kind = host.empty() ? sim::host::Kind::Missing : sim::host::kindOf(host);
        std::size_t dot = name.rfind('.');
        bool mp3 = dot != std::string::npos && name.compare(dot + 1, std::string::npos, "MP3") == 0;
        if (kind == sim::host::Kind::Directory)
            c.why = "a folder (folders are not entered)";
        else if (!mp3)
            c.why = "not an .MP3 name (the extension must be MP3 in capitals)";
        else if (c.path.size() > MP3_PATH_MAX)
            c.why = "path too long (" + std::to_string(c.path.size()) + " characters, at most " +
                    std::to_string(MP3_PATH_MAX) + ")";
        else if (kind != sim::host::Kind::File)
            c.why = "cannot be opened";
        else {
            c.mp3 = true;
            c.why = hostio::probe_file(host);
        }
        l.plays += c.why.empty();
        l.fails += c.mp3 && !c.why.empty();
        l.entries.push_back(c);
    }
    card.closeDirectory(dir);
    return l;
}

// The stream's format and how the decoder's output reaches the codec, from the module's own
// description of the file it has just started: "MPEG-1 Layer III, 44100 Hz, 128 kbit/s, joint
// stereo; decoder 11025 Hz, codec 11025 Hz".
std::string StreamFormat(const MP3StreamFormat* f) {
    if (!f || f->stream_rate <= 0) return "";
    static const char* const modes[4] = {"stereo", "joint stereo", "dual channel", "mono"};
    const char* version = f->version == 25 ? "MPEG-2.5" : f->version == 20 ? "MPEG-2" : "MPEG-1";
    const char* layer = f->layer == 1 ? "I" : f->layer == 2 ? "II" : "III";
    std::string t = std::string(version) + " Layer " + layer + ", " + std::to_string(f->stream_rate) + " Hz, ";
    t += f->bitrate > 0 ? std::to_string(f->bitrate / 1000) + " kbit/s, " : "free format, ";
    t += modes[f->mode & 3];
    const int decoded = f->stream_rate / 4;
    t += "; decoder " + std::to_string(decoded) + " Hz, codec " + std::to_string(f->codec_rate) + " Hz";
    if (f->converted == MP3_CONVERT_BAND_EDGE) {
        t += f->layer == 3 ? " (band edge cut)" : " (band edge low-passed)";
    } else if (f->converted == MP3_CONVERT_RESAMPLED) {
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

// Seconds of the files' own sound that reached the codec (every buffer but the silence buffer).
double SecondsOfAudio(const std::vector<sim::Segment>& segments, const void* silence) {
    uint64_t n = 0;
    for (const sim::Segment& g : segments)
        if (g.kind == sim::Segment::Kind::Buffer && g.address != uint32_t(reinterpret_cast<uintptr_t>(silence)))
            n += g.samples;
    return double(n) / double(sim::kCodecRate);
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
    camsim::requireModuleFile(modulePath, " (build it, or give --module FILE)");
    const bool toStdout = out == "-";
    if (toStdout && o.stdoutClosed)
        throw camsim::UsageError("--out - writes to standard output, which is closed");
    if (toStdout && isatty(STDOUT_FILENO))
        throw camsim::UsageError("--out - writes a WAV stream to standard output, which is a terminal here "
                                 "(send it to a player: | play -)");
    struct stat outStat;
    if (!toStdout && stat(out.c_str(), &outStat) == 0 && S_ISDIR(outStat.st_mode))
        throw camsim::UsageError("cannot write " + out + ": it is a folder (--out names the WAV file)");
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
    // An output that cannot be made is the command line's mistake, found before anything ran.
    if (!s->codec().wavError().empty()) throw camsim::UsageError(s->codec().wavError());

    sim::LinkedModule& mod = camsim::linkModule(modulePath);
    PlayerModule p;
    p.entry = Resolve<int (*)(void)>(mod, "entry");
    p.quitting = Resolve<int*>(mod, "quitting");
    p.taskState = Resolve<int*>(mod, "MP3TaskState");
    p.cameraType = Resolve<int*>(mod, "camera_type");
    p.startsDone = Resolve<int*>(mod, "MP3StartsDone", false);
    p.lastStart = Resolve<int*>(mod, "MP3LastStart", false);
    p.format = Resolve<const MP3StreamFormat*>(mod, "MP3Format", false);
    p.silence = Resolve<const void*>(mod, "no_sound_cache", false);
    p.fname = Resolve<char*>(mod, "fname");
    p.setSongInfo = Resolve<void (*)(BasicSongInfo*, const char*)>(mod, "SetBasicSongInfo");
    p.clearSongInfo = Resolve<void (*)(BasicSongInfo*)>(mod, "ClearBasicSongInfo");

    std::fprintf(msg, "camsim play: %s / %s, card %s, %s, %s\n", s->os().vendor().c_str(),
                 s->os().product().c_str(), ShowName(o.card).c_str(), Plural(passes, "pass", "passes").c_str(),
                 o.realtime ? "real time" : "virtual time");

    // What the player will play and pass over, before it runs.
    CardListing listing = ListCard(s->card());
    if (!listing.listed) {
        std::fprintf(msg, "the card's /B/ cannot be listed: nothing can play\n");
        s->codec().abandonWav();
        return 1;
    }
    const std::size_t passedOver = listing.entries.size() - listing.plays - listing.fails;
    std::fprintf(msg, "card /B/, in the order the player walks it: %s to play, %zu passed over",
                 Plural(long(listing.plays), "file", "files").c_str(), passedOver);
    if (listing.fails) std::fprintf(msg, ", %zu that will not play", listing.fails);
    std::fprintf(msg, "\n");
    for (auto& e : listing.entries) {
        std::string shown = ShowName(e.path) + (e.hostName.empty() ? "" : " (" + ShowName(e.hostName) + ")");
        if (e.why.empty())
            std::fprintf(msg, "  plays   %s\n", shown.c_str());
        else
            std::fprintf(msg, "  %s  %s: %s\n", e.mp3 ? "fails " : "passed", shown.c_str(), e.why.c_str());
    }
    if (listing.plays == 0) {
        if (listing.fails)
            std::fprintf(msg, "nothing on the card can play: no .MP3 file holds MPEG audio the player can play\n");
        else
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

    // Ctrl-C quits as q does; SIGTERM and SIGHUP stop the run (and its output is dropped).
    // Calls of the tasks' threads are restarted, so that no module read fails on the way.
    sim::host::catchInterrupts("camsim", true);
    std::atomic<bool> quitKey{false};
    int stoppedBy = 0;     // the signal that stopped the run
    sim::Time quitAt = 0;  // when the quit was asked for (q or Ctrl-C), 0: not asked
    const char* quitHow = nullptr;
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
    auto cleanEnd = [&] { return *p.quitting == 2 && *p.taskState == MP3_STATE_ENDED && !soundTaskAlive(); };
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
    std::set<std::string> filesSeen;
    int startsFailed = 0, engineDown = 0;
    bool pauseLimitHit = false;
    std::string outputGone;
    // The first sound of each start: the first buffer the transmitter starts after a silence
    // buffer (the sound task sends one at each codec power-up, before the start is counted, and
    // whenever nothing is queued). Buffers start at the codec's next sample edge.
    bool awaitingSound = false, afterSilence = false;
    std::optional<sim::Time> soundAt;
    s->codec().setLabeller([&](uint32_t address) -> std::pair<std::string, int> {
        const bool silence = address == uint32_t(reinterpret_cast<uintptr_t>(p.silence));
        if (silence) {
            soundAt.reset();
            afterSilence = true;
        } else if (afterSilence) {
            soundAt = (s->now() + sim::kUnitsPerSample - 1) / sim::kUnitsPerSample * sim::kUnitsPerSample;
            afterSilence = false;
        }
        return {silence ? "silence" : "cache", -1};
    });
    s->spawn("tStatus", 250, [&] {
        std::string file, who;
        int lastState = -1, lastStarts = p.startsDone ? *p.startsDone : 0, lastShownStart = -1;
        sim::Time fileStart = 0, pausedAt = 0, pausedTotal = 0, lastPrint = 0;
        // The "playing" line of a start waits for the file's first sound at the codec (behind the
        // silence buffer that opens every start), and carries that time.
        for (;;) {
            taskDelay(6);
            sim::Time now = s->now();
            if (int sig = sim::host::interruptSignal(); sig && !stoppedBy && !quitHow) {
                if (sig == SIGINT) {
                    quitHow = "Ctrl-C";
                } else {
                    stoppedBy = sig;
                    s->halt(std::string("stopped by ") + sim::host::interruptName(sig));
                }
            }
            if (quitKey && !quitHow) quitHow = "the q key";
            if (quitHow && !quitAt) {
                quitAt = now;
                if (*p.quitting == 0) *p.quitting = 1;
            }
            int state = *p.taskState;
            int starts = p.startsDone ? *p.startsDone : 0;
            // The outcome of every start since the last look (the module counts them).
            if (starts != lastStarts && p.lastStart) {
                if (*p.lastStart == MP3_START_FAILED) startsFailed += starts - lastStarts;
                if (*p.lastStart == MP3_START_ENGINE_DOWN) engineDown++;
            }
            lastStarts = starts;
            bool newFile = (state == MP3_STATE_PLAYING || state == MP3_STATE_PAUSED) &&
                           (starts != lastShownStart || file != p.fname);
            if (newFile) {
                file = p.fname;
                lastShownStart = starts;
                BasicSongInfo info{};
                p.setSongInfo(&info, p.fname);
                std::string title = info.title ? info.title : "", artist = info.artist ? info.artist : "";
                p.clearSongInfo(&info);
                who = title.empty() ? "" : "  \"" + ShowTag(title) + "\"";
                if (!artist.empty()) who += (title.empty() ? "  by " : " by ") + ShowTag(artist);
                fileStart = now;
                pausedTotal = 0;
                filesPlayed++;
                filesSeen.insert(file);
                awaitingSound = true;
                const std::string format = StreamFormat(p.format);
                if (!format.empty())
                    std::fprintf(msg, "%s[%10s] %s: %s\n", tty && filesPlayed > 1 ? "\n" : "",
                                 camsim::formatTime(now).c_str(), ShowName(file).c_str(), format.c_str());
            }
            if (state == MP3_STATE_PAUSED && lastState != MP3_STATE_PAUSED) pausedAt = now;
            if (state != MP3_STATE_PAUSED && lastState == MP3_STATE_PAUSED) pausedTotal += now - pausedAt;
            bool changed = state != lastState;
            if (awaitingSound) {
                if (soundAt) {
                    awaitingSound = false;
                    // The position counts from the first sound; the line carries its time, and
                    // its place in the WAV (whose time 0 is the first codec open) where that differs.
                    fileStart = *soundAt;
                    pausedTotal = 0;
                    const sim::Time origin = s->codec().origin().value_or(0);
                    const std::string wavAt =
                        origin == 0 ? "" : " (at " + camsim::formatTime(*soundAt - origin) + " of the WAV)";
                    std::fprintf(msg, "%s[%10s] %s%s  0:00  playing%s%s", tty ? "\r" : "",
                                 camsim::formatTime(*soundAt).c_str(), ShowName(file).c_str(), who.c_str(),
                                 wavAt.c_str(), tty ? "   " : "\n");
                    std::fflush(msg);
                    lastPrint = now;
                    changed = false;
                } else if (changed && lastState != -1 && state != MP3_STATE_PLAYING) {
                    awaitingSound = false; // paused or over before a sound: shown as it is
                }
            }
            if (!awaitingSound && (state == MP3_STATE_PLAYING || state == MP3_STATE_PAUSED) &&
                (changed || (tty && now - lastPrint >= sim::seconds(0.5)))) {
                sim::Time upTo = state == MP3_STATE_PAUSED ? pausedAt : now;
                sim::Time at = upTo > fileStart + pausedTotal ? upTo - fileStart - pausedTotal : 0;
                std::fprintf(msg, "%s[%10s] %s%s  %s  %s%s", tty ? "\r" : "", camsim::formatTime(now).c_str(),
                             ShowName(file).c_str(), who.c_str(),
                             Clock(double(at) / double(sim::kUnitsPerSecond)).c_str(), StateName(state),
                             tty ? "   " : "\n");
                std::fflush(msg);
                lastPrint = now;
            }
            // No runaway: paused, nothing scripted left and no keyboard to resume it.
            if (state == MP3_STATE_PAUSED && lastState == MP3_STATE_PAUSED && !keys && !pauseLimitHit &&
                s->os().eventsPending() == 0 && now - pausedAt >= pauseLimit && *p.quitting == 0) {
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
            if ((*p.quitting == 2 && state == MP3_STATE_ENDED) || entryReturned()) return 0;
        }
    });

    if (keys) std::fprintf(msg, "keys: p or space pause/resume, n next file, o power, q quit\n");
    auto started = std::chrono::steady_clock::now();
    s->startApplication([&] { return p.entry(); });
    sim::RunResult r =
        s->runUntil([&] { return cleanEnd() || entryReturned(); }, sim::seconds(limitSeconds));
    double hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    keys.reset();
    s->os().onDeliver = nullptr;
    if (tty) std::fprintf(msg, "\n");

    const double audio = SecondsOfAudio(s->codec().segments(), p.silence);
    // "played 3 files (6 starts)", "4:12 of audio"
    const std::string playedFiles =
        "played " + Plural(long(filesSeen.size()), "file", "files") +
        (filesPlayed != int(filesSeen.size()) ? " (" + Plural(filesPlayed, "start", "starts") + ")" : "");
    char shortAudio[32];
    std::snprintf(shortAudio, sizeof shortAudio, "%.1f s", audio);
    const std::string ofAudio = (audio < 60 ? std::string(shortAudio) : Clock(audio)) + " of audio";
    const std::string played = playedFiles + ", " + ofAudio;
    if (stoppedBy) {
        // Stopped by a signal: nothing is completed, the old output stays.
        std::fprintf(msg, "[%10s] stopped by %s: %s\n", camsim::formatTime(r.time).c_str(),
                     sim::host::interruptName(stoppedBy), played.c_str());
        s->codec().abandonWav();
        std::fprintf(msg, toStdout ? "the WAV on standard output ends there\n"
                                   : "codec output not written (an old file of that name is kept)\n");
        std::fflush(msg);
        s.reset();
        std::signal(stoppedBy, SIG_DFL);
        raise(stoppedBy);
        return 128 + stoppedBy;
    }

    int status = 0;
    bool clean = r.reason == sim::StopReason::Condition && cleanEnd();
    if (clean) {
        if (filesPlayed == 0 && !quitAt)
            std::fprintf(msg, "[%10s] ", camsim::formatTime(r.time).c_str()); // the cause follows
        else if (quitAt)
            std::fprintf(msg, "[%10s] stopped by %s after %.1f s: %s\n", camsim::formatTime(r.time).c_str(), quitHow,
                         double(quitAt) / double(sim::kUnitsPerSecond), played.c_str());
        else
            std::fprintf(msg, "[%10s] %s%s, %s\n", camsim::formatTime(r.time).c_str(), playedFiles.c_str(),
                         passesDone ? (" in " + Plural(passesDone, "pass", "passes")).c_str() : "", ofAudio.c_str());
        if (o.trace)
            std::fprintf(msg, "clean end: quitting 2, MP3TaskState 5, the sound task has ended\n");
        if (pauseLimitHit) {
            std::fprintf(msg, "the run was ended by the pause limit, not by the passes asked for\n");
            status = 1;
        }
        // Files were to play and none started: that is the run's failure, said with its cause.
        if (filesPlayed == 0 && !quitAt) {
            status = 1;
            const std::size_t limit = s->memory().limit(), needed = BS_BUFFER_BYTES + PCM_BUFFER_BYTES;
            if (engineDown && limit - std::min(limit, s->memory().peakInUse()) < needed)
                std::fprintf(msg, "no file started: the player's playback engine shut down at the first start, "
                                  "as it does when its buffers (%d + %d bytes) cannot be had: the camera's free "
                                  "memory is %zu bytes (--heap-limit)\n",
                             BS_BUFFER_BYTES, PCM_BUFFER_BYTES, limit);
            else if (engineDown)
                std::fprintf(msg, "no file started: the player's playback engine shut down at the first start "
                                  "(--trace shows why)\n");
            else if (startsFailed)
                std::fprintf(msg, "no file started: every start failed (%s)\n",
                             Plural(startsFailed, "start", "starts").c_str());
            else
                std::fprintf(msg, "no file started\n");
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
    // A run in which nothing played writes no WAV (an old file stays as it was).
    const bool nothingPlayed = clean && filesPlayed == 0 && !quitAt;
    if (nothingPlayed) s->codec().abandonWav();
    uint64_t samples = s->codec().timelineSamples();
    s->codec().finish(s->now());
    std::string wavError = s->codec().wavError();
    const camsim::LcdShown shown = camsim::lcdShown(mo, *s);
    s.reset();
    if (!outputGone.empty()) throw camsim::RunError(outputGone);
    if (!wavError.empty()) throw camsim::RunError(wavError);
    if (nothingPlayed)
        std::fprintf(msg, "no codec output written; %.2f s of host time\n", hostSeconds);
    else
        std::fprintf(msg, "%s shown; codec output written to %s (%.2f s at 11025 Hz); %.2f s of host time\n",
                     Plural(filesPlayed, "file start", "file starts").c_str(),
                     toStdout ? "standard output" : out.c_str(), double(samples) / 11025.0, hostSeconds);
    camsim::finishModuleOptions(mo, shown, msg);
    return status;
}

camsim::Registration reg({"play", "link the player module and play the card's MP3 files",
                          "--card DIR [--camera MODEL] [--out codec.wav|-] [--buttons FILE] [--passes N] "
                          "[--realtime] [--module player.o] [--pause-limit SECONDS] [--time-limit SECONDS] "
                          "[--no-firmware-symtbl] [--lcd FILE.png]",
                          runPlay});

} // namespace

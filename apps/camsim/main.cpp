// camsim: boots the simulated camera and runs an application on it. Common options and the
// subcommand dispatch; the subcommands are in cmd_*.cpp.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "apps/camsim/camsim.h"
#include "apps/common/version.h"
#include "sim/camera_os.h"
#include "sim/codec.h"
#include "sim/keyboard_bottom.h"

namespace camsim {

namespace {
// The vector is a function-local static, so it is built on first call. Registration objects at
// namespace scope in other source files push into it during static initialization, whose order
// across files is unspecified; a plain global here might not be constructed yet.
std::vector<Command>& registry() {
    static std::vector<Command> r;
    return r;
}

// What each option of the subcommands means; a command's --help lists those its usage names
// (an entry with a command name belongs to that command only).
struct OptionHelp {
    const char* command; // null: every command that names the option
    const char* option;
    const char* text;
};
// Help is printed in table order. The continuation lines inside a text carry 24 spaces, which
// matches the column printUsage produces with two spaces plus a 22-character field.
const OptionHelp kCommandOptions[] = {
    {"play", "--out", "FILE  the codec's output, 11025 Hz mono WAV (default codec.wav); \"-\":\n"
                      "                        standard output, written as it is made (| play -)"},
    {"demo", "--out", "FILE  the codec's output, a WAV file (default demo.wav)"},
    {nullptr, "--buffers", "N  tone buffers to send"},
    {nullptr, "--passes", "N  whole passes over the card before the player is told to quit (default 1)"},
    {nullptr, "--module", "FILE  the module to link (default: modules/ beside the program's bin/)"},
    {nullptr, "--pause-limit", "S  virtual time: end the run once the player has been paused S seconds\n"
                               "                        with no scripted button event left (default 60)"},
    {nullptr, "--time-limit", "S  end the run after S seconds of camera time (default 3600000, 1000 h)"},
    {nullptr, "--no-firmware-symtbl", "the camera's firmware has no CreateSymtbl/EmptySymtbl"},
    {nullptr, "--lcd", "FILE  after the run, the LCD's last picture as a PNG file"},
    {"run-module", "FILE...", "module files, linked in order; the last one's entry runs"},
};

// With a command it prints that command's usage and options, with null the list of commands; the
// common options follow in both cases.
void printUsage(FILE* f, const Command* c) {
    if (c) {
        std::fprintf(f, "usage: camsim %s [common options] %s\n\n%s\n\n", c->name, c->usage ? c->usage : "",
                     c->summary);
        std::string usage = c->usage ? c->usage : "";
        bool any = false;
        for (auto& h : kCommandOptions) {
            if (h.command && std::strcmp(h.command, c->name) != 0) continue;
            // The usage string decides what is listed, so an option added to a command shows up
            // here only if its usage names it. The character after the match must not continue the
            // word: "--lcd" in "[--lcd FILE.png]" is followed by a space and counts, while
            // "--lcd-x" would not.
            std::size_t at = usage.find(h.option);
            std::size_t end = at == std::string::npos ? at : at + std::strlen(h.option);
            if (at == std::string::npos || (end < usage.size() && (std::isalnum((unsigned char)usage[end]) || usage[end] == '-')))
                continue;
            if (!any) std::fprintf(f, "%s options:\n", c->name);
            any = true;
            // "FILE  text": the value's name joins the option, the text follows in the column.
            std::string text = h.text, value;
            // A double space within the first six characters marks a value name: "FILE  after the
            // run" has its gap at 4, giving " FILE" and "after the run". The limit keeps a double
            // space later in a plain description from being taken for that separator.
            std::size_t gap = text.find("  ");
            if (gap != std::string::npos && text.compare(0, 1, " ") != 0 && gap < 6) {
                value = " " + text.substr(0, gap);
                text = text.substr(gap + 2);
            }
            std::fprintf(f, "  %-22s%s\n", (h.option + value).c_str(), text.c_str());
        }
        if (any) std::fprintf(f, "\n");
    } else {
        std::fprintf(f, "usage: camsim COMMAND [options]\n\nThe simulated camera: boots the kernel, the camera OS and the\n"
                        "device models for one camera model and card, and runs an application.\n\ncommands:\n");
        for (auto& cmd : commands()) std::fprintf(f, "  %-10s %s\n", cmd.name, cmd.summary);
        std::fprintf(f, "\n");
    }
    std::fprintf(f,
                 "common options:\n"
                 "  --help              this text (after a command: that command's options)\n"
                 "  --version           the version of camsim\n"
                 "  --trace             print the kernel trace as it grows\n"
                 "  --realtime          ticks follow the wall clock (default: virtual time)\n"
                 "  --camera MODEL      camera model (default dc290):\n                     ");
    // Starts at 21 for the spaces already printed on the line. Each name costs its length plus one
    // space, so with five-letter names nine fit (21 + 54 = 75) and the tenth, reaching 81, wraps.
    int col = 21;
    for (auto& m : sim::cameraModels()) {
        int w = int(std::strlen(m.name)) + 1;
        if (col + w > 79) {
            std::fprintf(f, "\n                     ");
            col = 21;
        }
        std::fprintf(f, " %s", m.name);
        col += w;
    }
    std::fprintf(f,
                 "\n"
                 "  --vendor TEXT       product information \"vdid\" instead of the model's (<= 31 chars)\n"
                 "  --product TEXT      product information \"ptid\" instead of the model's (<= 31 chars)\n"
                 "  --card DIR          host folder that is the card \"/B/\"\n"
                 "  --buttons FILE      button script: lines 'at SECONDS press|release ID'\n"
                 "  --card-order ORDER  listing order of the card's folders: written (default, as a\n"
                 "                      FAT directory lists them), name, reverse or shuffle:SEED\n"
                 "  --long-names        the card shows host names, not FAT short names (8.3)\n"
                 "  --heap-limit BYTES  the camera's free memory (default 4194304; K and M suffixes)\n"
                 "  --watchdog SECONDS  stop a task that makes no kernel call in this much of the\n"
                 "                      host's processor time (default 10; 0: never)\n"
                 "  --symbols           print where each module is linked, as gdb's add-symbol-file\n"
                 "\n"
                 "keys in real time on a terminal: p or space pause/resume, n next file, o power,\n"
                 "q quit (play)\n");
}

// "4194304", "4096K", "4M": a byte count of at least 1 KB.
std::size_t parseBytes(const std::string& option, const std::string& text) {
    std::size_t i = 0;
    // The digit loop stops once v reaches 2^40, so v stays below about 1.1e13 and even times 1024
    // * 1024 (about 1.15e19) fits in 64 bits. Digits left over make i differ from the text's size,
    // which is rejected below.
    unsigned long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < (1ull << 40)) v = v * 10 + unsigned(text[i++] - '0');
    unsigned long long unit = 1;
    // A suffix counts only as the last character: "4M" ends with i at 2, the text's size, and
    // yields 4194304, while "4MB" leaves i at 1 and fails the check below.
    if (i + 1 == text.size() && (text[i] == 'K' || text[i] == 'k')) unit = 1024, ++i;
    else if (i + 1 == text.size() && (text[i] == 'M' || text[i] == 'm')) unit = 1024 * 1024, ++i;
    // A lone "K" gets past the test on i, but its value is 0 and falls under the 1024 minimum. The
    // upper bound of 2^31 is itself accepted.
    if (i == 0 || i != text.size() || v * unit < 1024 || v * unit > (1ull << 31))
        throw UsageError(option + " takes a byte count from 1K to 2048M, not '" + text + "'");
    return std::size_t(v * unit);
}
} // namespace

// Stores a copy of the command. Pointers into the vector, like the one main keeps, hold only as
// long as nothing registers afterwards.
Registration::Registration(const Command& c) { registry().push_back(c); }
const std::vector<Command>& commands() { return registry(); }

// Accepts "--name value" and "--name=value", removes each occurrence from args and returns the
// last one. The following argument is taken whatever it starts with, so "--out -" works. "--name="
// gives an empty string, which differs from the empty optional of an absent option.
std::optional<std::string> takeValue(std::vector<std::string>& args, const std::string& name) {
    std::optional<std::string> v;
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == name) {
            if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
            v = args[i + 1];
            // The index stays put after an erase, because the next unread argument has moved into
            // this position.
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
        } else if (args[i].compare(0, name.size() + 1, name + "=") == 0) {
            // The match included the "=", so "--card" does not swallow "--card-order=name".
            v = args[i].substr(name.size() + 1);
            args.erase(args.begin() + long(i));
        } else {
            ++i;
        }
    }
    return v;
}

// Removes repeats as well, so a flag given twice does not later turn up as an unknown option.
bool takeFlag(std::vector<std::string>& args, const std::string& name) {
    bool found = false;
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == name) {
            found = true;
            args.erase(args.begin() + long(i));
        } else {
            ++i;
        }
    }
    return found;
}

// For use after a command has taken its own options: whatever is left is an error, and the first
// leftover is the one reported.
void expectNoMore(const std::vector<std::string>& args) {
    if (args.empty()) return;
    if (args[0].compare(0, 1, "-") == 0) throw UsageError("unknown option " + args[0] + " (see --help)");
    throw UsageError("unexpected argument '" + args[0] + "' (see --help)");
}

sim::Config makeConfig(const Options& o) {
    sim::Config c;
    c.camera = o.camera;
    c.vendor = o.vendor;
    c.product = o.product;
    c.cardDir = o.card;
    c.realtime = o.realtime;
    // An empty order keeps the default of sim::Config; likewise a heap limit of 0 means not given,
    // since parseBytes never returns less than 1024.
    if (!o.cardOrder.empty()) c.cardOrder = o.cardOrder;
    c.longNames = o.longNames;
    if (o.heapLimit) c.heapLimit = o.heapLimit;
    c.watchdogSeconds = o.watchdog;
    if (o.trace) c.traceEcho = stdout;
    c.faultEcho = stderr; // a fault in module code is reported the moment it happens
    if (o.symbols) c.symbolsEcho = stdout;
    return c;
}

std::vector<sim::CameraEvent> loadButtons(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw UsageError("cannot read button script '" + path + "'");
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<sim::CameraEvent> ev;
    std::string err;
    // A script that does not parse counts as bad usage, with the path put in front of the parser's
    // message.
    if (!sim::parseButtonScript(ss.str(), &ev, &err)) throw UsageError(path + ":" + err);
    return ev;
}

// The button script and the configuration are checked before the simulator is built, so mistakes
// in the input surface as UsageError, and a failure in the constructor as RunError.
std::unique_ptr<sim::Simulator> boot(const Options& o, const sim::Config& c) {
    std::vector<sim::CameraEvent> ev;
    if (!o.buttons.empty()) ev = loadButtons(o.buttons);
    std::string err = sim::validateConfig(c);
    if (!err.empty()) throw UsageError(err);
    std::unique_ptr<sim::Simulator> s;
    try {
        s = std::make_unique<sim::Simulator>(c);
    } catch (const std::exception& e) {
        throw RunError(e.what());
    }
    // Posted before the simulator is handed back, so the scripted events are in place before the
    // caller starts an application.
    for (auto& e : ev) s->os().postEvent(e);
    return s;
}

// Returns null outside real time or when no keyboard is available. Otherwise the keyboard lives as
// long as the returned pointer, and must not outlive the simulator, because its callback holds a
// raw pointer to the simulator's OS.
std::shared_ptr<void> startKeyboard(sim::Simulator& s, std::function<void(char)> other) {
    if (!s.config().realtime || !sim::host::Keyboard::available()) return nullptr;
    // The camera's controls by its class, known from the model before any application runs
    // (the class 0 Kodak models are those with the snd codec family).
    bool class0 = s.codec().family() == sim::CodecFamily::Snd;
    // The same control has a different button id in each camera family, for example 14 or 23 for
    // the next file.
    uint16_t next = class0 ? 14 : 23, pause = class0 ? 12 : 9, power = class0 ? 11 : 24;
    sim::CameraOs* os = &s.os();
    auto kb = std::make_shared<sim::host::Keyboard>([=](char c) {
        // An id of 0 stands for a key that is no camera control; such keys go to the caller's
        // handler, if one was given.
        uint16_t id = c == 'n' ? next : (c == ' ' || c == 'p') ? pause : c == 'o' ? power : 0;
        if (!id) {
            if (other) other(c);
            return;
        }
        // Held for kKeyHold: the event handler looks for events every 30 ticks and a release
        // replaces the press, so a shorter hold can be gone before the play list sees it.
        os->postFromHost(true, id);
        os->postFromHost(false, id, kKeyHold);
    });
    return kb;
}

std::string formatTime(sim::Time t) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f s", double(t) / double(sim::kUnitsPerSecond));
    return b;
}

} // namespace camsim

// Common options are taken out of args first, so they may stand before or after the command, which
// then sees only what remains.
int main(int argc, char** argv) {
    using namespace camsim;
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        Options o;
        // The non-short-circuit | makes both calls run, so "-h" is removed even when "--help" was
        // found too.
        bool help = takeFlag(args, "--help") | takeFlag(args, "-h");
        if (takeFlag(args, "--version")) {
            print_version("camsim");
            return 0;
        }
        o.trace = takeFlag(args, "--trace");
        o.realtime = takeFlag(args, "--realtime");
        if (auto v = takeValue(args, "--camera")) o.camera = *v;
        o.vendor = takeValue(args, "--vendor");
        o.product = takeValue(args, "--product");
        if (auto v = takeValue(args, "--card")) o.card = *v;
        if (auto v = takeValue(args, "--buttons")) o.buttons = *v;
        if (auto v = takeValue(args, "--card-order")) o.cardOrder = *v;
        o.longNames = takeFlag(args, "--long-names");
        o.symbols = takeFlag(args, "--symbols");
        if (auto v = takeValue(args, "--heap-limit")) o.heapLimit = parseBytes("--heap-limit", *v);
        if (auto v = takeValue(args, "--watchdog")) {
            char* end = nullptr;
            // The end pointer catches trailing text such as "10s", but an empty value leaves it at
            // the terminator and needs its own test. Writing the range as a negated condition also
            // rejects "nan", for which both comparisons are false.
            o.watchdog = std::strtod(v->c_str(), &end);
            if (v->empty() || *end || !(o.watchdog >= 0 && o.watchdog <= 86400))
                throw UsageError("--watchdog takes a number of seconds from 0 (none) to 86400, not '" + *v + "'");
        }
        const Command* cmd = nullptr;
        // The first argument without a leading dash is the command. A command's own option with a
        // separate value must therefore follow it: in "--out x.wav demo", "x.wav" would be looked
        // up as the command.
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i].compare(0, 1, "-") == 0) continue;
            for (auto& c : commands())
                if (args[i] == c.name) cmd = &c;
            if (!cmd) throw UsageError("unknown command '" + args[i] + "' (see --help)");
            args.erase(args.begin() + long(i));
            break;
        }
        // Handled after the lookup so that help can show the named command's options; an unknown
        // command is an error even with --help.
        if (help) {
            printUsage(stdout, cmd);
            return 0;
        }
        // Without a command the usage goes to stderr with status 2, the same status as a usage
        // error, whereas requested help goes to stdout with 0.
        if (!cmd) {
            printUsage(stderr, nullptr);
            return 2;
        }
        return cmd->run(o, args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "camsim: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        // Handlers are tried in order, so this general one has to stay below the one for
        // UsageError to keep status 1 apart from 2.
        std::fprintf(stderr, "camsim: %s\n", e.what());
        return 1;
    }
}

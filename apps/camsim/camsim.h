// camsim's shared front-end pieces: the common options, the subcommand registry and helpers
// that turn options into a booted simulated camera. Each subcommand lives in cmd_<name>.cpp
// and registers itself with a static camsim::Registration.
#ifndef APPS_CAMSIM_CAMSIM_H
#define APPS_CAMSIM_CAMSIM_H

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/camera_os.h"
#include "sim/simulator.h"

namespace camsim {

// Options every subcommand understands (they may stand before or after the subcommand).
struct Options {
    bool trace = false;    // print the kernel trace as it grows
    bool realtime = false; // ticks follow the wall clock
    std::string camera = "dc290";
    std::optional<std::string> vendor, product;
    std::string card;    // host folder that is the card
    std::string buttons; // button script
    std::string cardOrder; // --card-order ("" = the simulator's default)
    bool longNames = false;
    bool symbols = false; // print each linked module's placement for a debugger
    std::size_t heapLimit = 0; // --heap-limit (0 = the simulator's default)
    double watchdog = sim::kDefaultWatchdogSeconds; // --watchdog (0 = none)
};

// A mistake in the command line or its files: one line, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A failure while running: one line, exit status 1.
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Command {
    const char* name;
    const char* summary; // one line for the list of subcommands
    const char* usage;   // the subcommand's own options, for --help
    // Runs with the common options and the remaining arguments; returns the exit status.
    int (*run)(const Options& options, std::vector<std::string>& args);
};

struct Registration {
    explicit Registration(const Command& c);
};
const std::vector<Command>& commands();

// ---- helpers for subcommands ----
// Removes "--name VALUE" (or "--name=VALUE") from args; nullopt when absent.
std::optional<std::string> takeValue(std::vector<std::string>& args, const std::string& name);
// Removes "--name"; true when it was there.
bool takeFlag(std::vector<std::string>& args, const std::string& name);
// Throws UsageError when anything is left over.
void expectNoMore(const std::vector<std::string>& args);
// A configuration from the common options (throws UsageError on a bad one).
sim::Config makeConfig(const Options& o);
// Boots the camera and posts the button script's events (throws UsageError/RunError).
std::unique_ptr<sim::Simulator> boot(const Options& o, const sim::Config& c);
// How long a key holds its control down: a press, then its release this much later.
constexpr sim::Time kKeyHold = sim::kUnitsPerSecond; // 1 s
// In real time on a terminal: keys become the camera's controls by its class (n next, p or
// space pause/resume, o power; a press, then its release kKeyHold later). Other keys go to
// `other` (may be empty).
// The returned object stops the keyboard when destroyed; null when not in real time.
std::shared_ptr<void> startKeyboard(sim::Simulator& s, std::function<void(char)> other = {});
// Reads a button script (throws UsageError "FILE:LINE: ...").
std::vector<sim::CameraEvent> loadButtons(const std::string& path);
// "12.345 s"
std::string formatTime(sim::Time t);

} // namespace camsim

#endif

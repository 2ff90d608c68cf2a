// The simulated camera: boots a kernel, the camera OS services and the device models for one
// camera model and card, runs applications on it and shows what happened. This is the C++ API
// that camsim and the tests use (sim/README.md has a walk-through).
//
// One simulated camera exists at a time in a process: the platform's C routines (taskSpawn,
// semTake, PARMGetProductInfo, ...) act on the camera that is booted (sim::current()).
#ifndef SIM_SIMULATOR_H
#define SIM_SIMULATOR_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/kernel.h"
#include "sim/trace.h"

namespace sim {

class Memory;
class Semaphores;
class Queues;
class Card;
class Immr;
class Smc2;
class Codec;
class CameraOs;
class Lcd;
class Rom;
class Console;
class SymbolTables;
class Modules;

enum class CodecFamily { Snd, Aud }; // the class 0 (snd*) and class 1 (AUD*) call families

struct CameraModel {
    const char* name;    // short name for --camera
    const char* vendor;  // the "vdid" text
    const char* product; // the "ptid" text
};
const std::vector<CameraModel>& cameraModels();
const CameraModel* findCameraModel(const std::string& name);
// The codec family of a camera: the three class 0 Kodak models have snd*, every other AUD*.
CodecFamily codecFamilyOf(const std::string& vendor, const std::string& product);

constexpr double kDefaultWatchdogSeconds = 10;

struct Config {
    std::string camera = "dc290";           // a short name of cameraModels()
    std::optional<std::string> vendor;      // free texts instead of the model's (<= 31 chars)
    std::optional<std::string> product;
    bool vendorUnreadable = false;          // the "vdid" item cannot be read
    bool productUnreadable = false;         // the "ptid" item cannot be read
    std::string cardDir;                    // host folder that is the card "/B/"; empty: none
    // Listing order of the card's folders: "written" (as a FAT directory lists them), "name",
    // "reverse" or "shuffle:SEED". Empty: the environment variable CAMSIM_CARD_ORDER when set
    // (so that whole test programs can run under another order), otherwise "written".
    std::string cardOrder;
    bool longNames = false;                 // the card shows host names, not FAT short names
    bool realtime = false;                  // ticks follow the wall clock
    std::string wavPath;                    // codec output file; empty: none
    bool keepSamples = true;                // keep the codec output in memory for tests
    FILE* traceEcho = nullptr;              // print the trace as it grows
    FILE* console = stdout;                 // where modules' printf and logMsg lines go (null: trace only)
    FILE* faultEcho = nullptr;              // print a task's fault report the moment it happens
    FILE* symbolsEcho = nullptr;            // print each module's placement as it is linked
                                            // (a debugger's add-symbol-file line)
    bool firmwareSymtbl = true;             // the firmware has CreateSymtbl/EmptySymtbl
    // Where the module loader's messages go (a refusal names the file and every missing
    // symbol); empty: standard error, as "module loader: LINE". They are in the trace as well.
    std::function<void(const std::string&)> moduleReport;
    uint8_t appId = 7;                      // what AMGetSelfAppID hands out
    Time startupDelay = ticks(5);           // MPUInit until smMconStat becomes non-zero
    std::size_t heapLimit = std::size_t(4) << 20; // the camera's free memory (malloc + aligned
                                                  // blocks), sim::kDefaultHeapLimit
    // A task that makes no kernel call in this many seconds of the host's processor time is
    // stopped as a fault of the task (0: no watchdog). The longest stretch without one in the
    // project's tests is well under a second, under the sanitizers and qemu too.
    double watchdogSeconds = kDefaultWatchdogSeconds;
};

// The card order a configuration boots with (see Config::cardOrder).
std::string effectiveCardOrder(const Config& c);
// Checks a configuration; returns an error text (one line) or "" when it can boot.
std::string validateConfig(const Config& c);

class Simulator {
public:
    explicit Simulator(const Config& config); // boots; throws std::invalid_argument on a bad config
    ~Simulator();                             // ends the tasks, completes the WAV file
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const Config& config() const { return config_; }
    Kernel& kernel() { return *kernel_; }
    Trace& trace() { return trace_; }
    Memory& memory() { return *memory_; }
    Semaphores& semaphores() { return *sems_; }
    Queues& queues() { return *queues_; }
    Card& card() { return *card_; }
    Immr& immr() { return *immr_; }
    Smc2& smc2() { return *smc2_; }
    Codec& codec() { return *codec_; }
    CameraOs& os() { return *os_; }
    Lcd& lcd() { return *lcd_; }
    const Lcd& lcd() const { return *lcd_; }
    Rom& rom() { return *rom_; }
    Console& console() { return *console_; }
    SymbolTables& symbolTables() { return *symbolTables_; }
    Modules& modules() { return *modules_; }
    Time now() const { return kernel_->now(); }

    // Runs an application's entry on a task of its own, as the camera OS does: priority 100.
    int startApplication(std::function<int()> entry, const std::string& taskName = "tApp",
                         int priority = 100, int stackSize = 20000);
    // A task for tests and front ends, written in C++ (it runs on the simulated processor).
    int spawn(const std::string& name, int priority, std::function<int()> body,
              int stackSize = 16384);
    // Runs fn at simulated time `at` on the simulated processor's idle side (no task running).
    void at(Time at, std::function<void()> fn);

    RunResult run(const RunLimits& limits = {});
    RunResult runFor(Time duration);
    RunResult runUntil(std::function<bool()> condition, Time maxDuration);

    // Stops the run at the next kernel-call boundary (used by power-down, device faults, ...).
    void halt(const std::string& why) { kernel_->requestStop(StopReason::Halted, why); }

    // Checks at the end of a run, one line each: outstanding heap blocks, live semaphores,
    // event records not handed back, misuse, device faults. Empty when all is well.
    std::vector<std::string> problems() const;

private:
    void bootFirmware();
    void teardown();

    Config config_;
    Trace trace_;
    std::unique_ptr<Kernel> kernel_;
    std::unique_ptr<Memory> memory_;
    std::unique_ptr<Semaphores> sems_;
    std::unique_ptr<Queues> queues_;
    std::unique_ptr<Card> card_;
    std::unique_ptr<Immr> immr_;
    std::unique_ptr<Codec> codec_;
    std::unique_ptr<Smc2> smc2_;
    std::unique_ptr<CameraOs> os_;
    std::unique_ptr<Lcd> lcd_;
    std::unique_ptr<Rom> rom_;
    std::unique_ptr<Console> console_;
    std::unique_ptr<SymbolTables> symbolTables_;
    std::unique_ptr<Modules> modules_;
};

// The camera that is booted, or null.
Simulator* current();

} // namespace sim

#endif

// Options of the subcommands that link and run modules (run-module, and the player's and
// loader's commands): the firmware's symbol-table services and the LCD picture.
//   --no-firmware-symtbl   the camera's firmware has no CreateSymtbl/EmptySymtbl
//   --lcd FILE.png         after the run, the LCD's last snapshot as a PNG
// And the linking of a module file against the firmware's exports, as a one-line error.
#ifndef APPS_CAMSIM_MODULE_OPTIONS_H
#define APPS_CAMSIM_MODULE_OPTIONS_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/lcd/lcd.h"
#include "sim/modload/module_loader.h"
#include "sim/simulator.h"

namespace camsim {

struct ModuleOptions {
    bool noFirmwareSymtbl = false;
    std::optional<std::string> lcdPath;
};

// The usage text of these options, for a subcommand's usage line.
constexpr const char* kModuleOptionsUsage = "[--no-firmware-symtbl] [--lcd FILE.png]";

// Removes the options from args.
ModuleOptions takeModuleOptions(std::vector<std::string>& args);
// Applies them to a configuration before boot.
void applyModuleOptions(const ModuleOptions& m, sim::Config& c);
// A module file that cannot be read is a person's mistake: UsageError naming it and why
// (`hint`, e.g. " (build it, or give --module FILE)", follows).
void requireModuleFile(const std::string& path, const std::string& hint = "");
// Links a module file into the booted camera against the firmware's exports (and the modules
// linked before it). Throws RunError with the file and every missing symbol, or the fault.
sim::LinkedModule& linkModule(const std::string& path);
// What the camera's LCD showed, kept for after the camera is torn down: its last snapshot (when
// --lcd was given) and the number of snapshots.
struct LcdShown {
    std::optional<sim::lcd::Snapshot> last;
    size_t count = 0;
};
LcdShown lcdShown(const ModuleOptions& m, const sim::Simulator& camera);
// After the run: writes the LCD's last snapshot when --lcd was given, and says so on stdout.
// Throws RunError when the file cannot be written; a run whose LCD showed nothing writes no
// file and says so.
// Its messages go to `report`.
void finishModuleOptions(const ModuleOptions& m, const LcdShown& shown, FILE* report = stdout);

} // namespace camsim

#endif

// Options and helpers of the subcommands that link and run modules. See module_options.h.
#include "apps/camsim/module_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "apps/camsim/camsim.h"
#include "sim/lcd/lcd.h"

namespace camsim {

ModuleOptions takeModuleOptions(std::vector<std::string>& args) {
    ModuleOptions m;
    m.noFirmwareSymtbl = takeFlag(args, "--no-firmware-symtbl");
    m.lcdPath = takeValue(args, "--lcd");
    // An absent --lcd leaves the path unset, which later means no picture; only a path given but
    // empty is refused.
    if (m.lcdPath && m.lcdPath->empty()) throw UsageError("--lcd needs a file name");
    return m;
}

// Always overwrites the field: without the option, firmwareSymtbl becomes true whatever c held
// before.
void applyModuleOptions(const ModuleOptions& m, sim::Config& c) { c.firmwareSymtbl = !m.noFirmwareSymtbl; }

void requireModuleFile(const std::string& path, const std::string& hint) {
    // Tests readability only, so a readable file that is no module passes here and is left to the
    // linking.
    if (::access(path.c_str(), R_OK) == 0) return;
    throw UsageError("cannot read the module file " + path + ": " + std::strerror(errno) + hint);
}

sim::LinkedModule& linkModule(const std::string& path) {
    // Runs first so that an unreadable path ends as a UsageError, while a file that fails to link
    // ends as a RunError.
    requireModuleFile(path);
    std::string error;
    sim::LinkedModule* mod = sim::link_module_file(path, &error);
    if (!mod) throw RunError("module refused: " + error);
    return *mod;
}

LcdShown lcdShown(const ModuleOptions& m, const sim::Simulator& camera) {
    LcdShown shown;
    const sim::Lcd& lcd = camera.lcd();
    // back() on an empty list is undefined, hence the test; last then stays unset, which
    // finishModuleOptions reports as nothing shown.
    if (m.lcdPath && !lcd.snapshots().empty()) shown.last = lcd.snapshots().back();
    shown.count = lcd.snapshotCount();
    return shown;
}

void finishModuleOptions(const ModuleOptions& m, const LcdShown& shown, FILE* report) {
    if (!m.lcdPath) return;
    if (!shown.last) {
        std::fprintf(report, "LCD: nothing was shown, no picture written\n");
        return;
    }
    std::string error;
    // Throws before the success line below is printed.
    if (!sim::lcd::write_png(*m.lcdPath, *shown.last, &error)) throw RunError(error);
    std::fprintf(report, "LCD: last picture (%zu snapshot(s)) written to %s\n", shown.count,
                m.lcdPath->c_str());
}

} // namespace camsim

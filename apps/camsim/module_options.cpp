// Options and helpers of the subcommands that link and run modules. See module_options.h.
#include "apps/camsim/module_options.h"

#include <cstdio>

#include "apps/camsim/camsim.h"
#include "sim/lcd/lcd.h"

namespace camsim {

ModuleOptions takeModuleOptions(std::vector<std::string>& args) {
    ModuleOptions m;
    m.noFirmwareSymtbl = takeFlag(args, "--no-firmware-symtbl");
    m.lcdPath = takeValue(args, "--lcd");
    if (m.lcdPath && m.lcdPath->empty()) throw UsageError("--lcd needs a file name");
    return m;
}

void applyModuleOptions(const ModuleOptions& m, sim::Config& c) { c.firmwareSymtbl = !m.noFirmwareSymtbl; }

sim::LinkedModule& linkModule(const std::string& path) {
    std::string error;
    sim::LinkedModule* mod = sim::link_module_file(path, &error);
    if (!mod) throw RunError("module refused: " + error);
    return *mod;
}

void finishModuleOptions(const ModuleOptions& m, FILE* report) {
    if (!m.lcdPath) return;
    if (sim::lcd::snapshots().empty()) {
        std::fprintf(report, "LCD: nothing was shown, no picture written\n");
        return;
    }
    std::string error;
    if (!sim::lcd::write_last_snapshot_png(*m.lcdPath, &error)) throw RunError(error);
    std::fprintf(report, "LCD: last picture (%zu snapshot(s)) written to %s\n", sim::lcd::snapshot_count(),
                m.lcdPath->c_str());
}

} // namespace camsim

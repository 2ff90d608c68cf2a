// `camsim exports`: the firmware's export list, one export a line: name, address, text or data.
#include <cstdio>

#include "apps/camsim/camsim.h"
#include "apps/camsim/module_options.h"
#include "sim/modload/exports.h"
#include "sim/modload/run_module.h"

namespace {

int runExports(const camsim::Options&, std::vector<std::string>& args) {
    const bool noSymtbl = camsim::takeFlag(args, "--no-firmware-symtbl");
    camsim::expectNoMore(args);
    sim::print_exports(stdout, !noSymtbl);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

camsim::Registration reg({"exports", "print the firmware's exports: name, address, text or data",
                          "[--no-firmware-symtbl]", runExports});

} // namespace

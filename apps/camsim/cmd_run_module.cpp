// `camsim run-module FILE...`: boots the camera, links the module files in order (each against
// the firmware's exports and the files before it) and runs the entry of the last file that
// defines one on the camera OS's application task; prints what entry returned.
#include <cstdio>

#include "apps/camsim/camsim.h"
#include "apps/camsim/module_options.h"
#include "sim/modload/module_loader.h"

namespace {

int runModule(const camsim::Options& o, std::vector<std::string>& args) {
    camsim::ModuleOptions m = camsim::takeModuleOptions(args);
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a.compare(0, 1, "-") == 0) throw camsim::UsageError("unknown option " + a + " (see --help)");
        files.push_back(a);
    }
    if (files.empty()) throw camsim::UsageError("run-module needs at least one module file");

    sim::Config c = camsim::makeConfig(o);
    camsim::applyModuleOptions(m, c);
    auto s = camsim::boot(o, c);
    using Entry = int (*)(void);
    Entry entry = nullptr;
    std::string entryFile;
    for (const std::string& f : files) {
        sim::LinkedModule& mod = camsim::linkModule(f);
        std::printf("linked %s\n", f.c_str());
        if (void* e = mod.symbol("entry")) {
            entry = reinterpret_cast<Entry>(e);
            entryFile = f;
        }
    }
    if (!entry) throw camsim::RunError("no module defines entry");

    int result = 0;
    bool returned = false;
    s->startApplication([&] {
        result = entry();
        returned = true;
        return result;
    });
    sim::RunResult r = s->runFor(sim::seconds(600));
    int status = 0;
    if (returned) {
        std::printf("entry of %s returned %d\n", entryFile.c_str(), result);
    } else if (r.reason == sim::StopReason::Fault) {
        // The fault names its own task, which need not be the one that runs entry.
        std::printf("the run ended at a %s; entry of %s had not returned\n",
                    r.report.substr(0, r.report.find(", the task is suspended")).c_str(), entryFile.c_str());
        status = 1;
    } else {
        std::printf("entry of %s did not return: %s\n%s\n", entryFile.c_str(), sim::stopReasonName(r.reason),
                    r.report.c_str());
        status = 1;
    }
    for (const std::string& p : s->problems()) {
        std::printf("problem: %s\n", p.c_str());
        status = 1;
    }
    camsim::finishModuleOptions(m, camsim::lcdShown(m, *s));
    return status;
}

camsim::Registration reg({"run-module", "link module files and run the last one's entry",
                          "FILE... [--no-firmware-symtbl] [--lcd FILE.png]", runModule});

} // namespace

// `camsim load`: boots the camera with a card, links the loader module (loader.o) and runs its
// entry on the application task, then reports what the loader did: the camera class it chose,
// where the system symbol table came from, the emulator modules loaded in order, the three
// pointer variables it bound, and what the emulator's entry returned. --lcd writes the last
// picture the LCD showed (the splash screen) to a PNG file.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/camsim/camsim.h"
#include "apps/camsim/module_options.h"
#include "sim/lcd/lcd.h"
#include "sim/modload/module_loader.h"

#include "platform/rom.h"

namespace {

// The loader module beside the program: build/bin/camsim -> build/modules/loader.o.
std::string default_module() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "loader.o";
    exe[n] = '\0';
    std::string dir(exe);
    dir.erase(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
    return dir + "/../modules/loader.o";
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

const char* class_name(int type, bool firmwareSymtbl) {
    switch (type) {
        case 0: return "class 0 (Kodak DC265)";
        case 1:
            return firmwareSymtbl ? "class 1 (Kodak; the loader rebuilds the symbol table from ROM)"
                                  : "class 1 (Kodak; no symbol table: the firmware has no CreateSymtbl)";
        case 2: return "class 2 (HP PhotoSmart C500, DCAM splash)";
        case 3: return "class 3 (Minolta Dimage EX, DCAM splash)";
        case 5: return "class 5 (Kodak DC220/DC260)";
        case -1: return "no class (camera not known to the loader: no splash)";
        default: return "an unknown class";
    }
}

// The newest definition of a global name among the modules the loader loaded from the card.
struct Found {
    uint32_t address = 0;
    std::string module;
};
Found find_in_card_modules(sim::Simulator& s, const std::string& name) {
    Found f;
    s.modules().forEach([&](const sim::modload::LinkedImage& m) {
        if (m.name.rfind("/B/", 0) != 0) return;
        if (const uint32_t a = m.find(name)) {
            f.address = a;
            f.module = m.name;
        }
    });
    return f;
}

std::string short_path(const std::string& p) {
    const std::string top = "/B/SYSTEM/KIVO/";
    return p.rfind(top, 0) == 0 ? p.substr(top.size()) : p;
}

int runLoad(const camsim::Options& o, std::vector<std::string>& args) {
    const std::string lcd = camsim::takeValue(args, "--lcd").value_or("");
    const bool no_symtbl = camsim::takeFlag(args, "--no-firmware-symtbl");
    const std::string module = camsim::takeValue(args, "--module").value_or(default_module());
    camsim::expectNoMore(args);
    if (o.card.empty()) throw camsim::UsageError("load needs the card: --card DIR");
    camsim::requireModuleFile(module, " (build it, or give --module FILE)");

    sim::Config c = camsim::makeConfig(o);
    c.firmwareSymtbl = !no_symtbl;
    c.keepSamples = false;
    // The module loader's messages: why a module was refused, shown under the load order.
    std::vector<std::string> reports;
    c.moduleReport = [&](const std::string& line) { reports.push_back(line); };
    auto s = camsim::boot(o, c);
    std::printf("camsim load: %s / %s; firmware %s CreateSymtbl/EmptySymtbl\n", s->os().vendor().c_str(),
                s->os().product().c_str(), no_symtbl ? "without" : "with");

    std::string error;
    sim::LinkedModule* loader = sim::link_module_file(module, &error);
    if (!loader) throw camsim::RunError(error);
    using Entry = int (*)(void);
    const Entry entry = reinterpret_cast<Entry>(loader->symbol("entry"));
    if (!entry) throw camsim::RunError(module + " defines no entry");
    std::printf("linked %s\n", module.c_str());

    int result = 0;
    bool returned = false;
    s->startApplication([&] {
        result = entry();
        returned = true;
        return result;
    });
    const sim::RunResult r = s->runFor(sim::seconds(3600));

    // What the loader chose and did.
    if (const int* type = static_cast<const int*>(loader->symbol("camera_type"))) {
        std::printf("camera class: %d, %s\n", *type, class_name(*type, !no_symtbl));
    }
    const char* const* vx = static_cast<const char* const*>(loader->symbol("vxSymTblPtr"));
    if (no_symtbl) {
        std::printf("symbol table: none (the firmware has no CreateSymtbl)\n");
    } else if (vx && *vx) {
        std::printf("symbol table: rebuilt by the loader from the ROM image (%u records)\n",
                    unsigned(rom_symbol_count));
    } else {
        std::printf("symbol table: made by the firmware's CreateSymtbl\n");
    }

    std::printf("modules loaded, in order:\n");
    int linked = 0, refused = 0;
    for (const sim::TraceEntry& e : s->trace().matching("loadModule ")) {
        std::printf("  [%10s] %s\n", camsim::formatTime(e.time).c_str(), e.text.c_str() + std::strlen("loadModule "));
        (e.text.find(": linked") != std::string::npos ? linked : refused)++;
    }
    std::printf("  %d linked, %d refused\n", linked, refused);
    for (const std::string& line : reports) {
        if (line.find(": linked, ") == std::string::npos) std::printf("  refused: %s\n", line.c_str());
    }

    std::printf("bindings:\n");
    const char* pairs[3][2] = {{"sndintf", "xsndintf"}, {"cpuintf", "_cpuintf"}, {"drivers", "_drivers"}};
    for (auto& p : pairs) {
        const Found ptr = find_in_card_modules(*s, p[0]), table = find_in_card_modules(*s, p[1]);
        if (!ptr.address) {
            std::printf("  %-8s not loaded\n", p[0]);
            continue;
        }
        uint32_t word;
        std::memcpy(&word, reinterpret_cast<const void*>(uintptr_t(ptr.address)), sizeof word);
        if (table.address && word == table.address) {
            std::printf("  %-8s (%s) -> %-8s (%s) at %s\n", p[0], short_path(ptr.module).c_str(), p[1],
                        short_path(table.module).c_str(), hex(word).c_str());
        } else {
            std::printf("  %-8s (%s) not bound: holds %s, %s %s\n", p[0], short_path(ptr.module).c_str(),
                        hex(word).c_str(), p[1], table.address ? ("is at " + hex(table.address)).c_str() : "not loaded");
        }
    }

    int status = 0;
    if (r.reason != sim::StopReason::AllTasksEnded) {
        std::printf("run ended: %s\n%s\n", sim::stopReasonName(r.reason), r.report.c_str());
        status = 1;
    }
    if (!lcd.empty()) {
        if (s->lcd().writeLastSnapshotPng(lcd, &error)) {
            std::printf("LCD picture written to %s\n", lcd.c_str());
        } else {
            std::printf("no LCD picture: %s\n", error.c_str());
        }
    }
    // The loader looks "entry" up by name, and a lookup finds file-local symbols too: the
    // emulator was started when any card module defines one, global or not.
    bool started = false;
    s->modules().forEach([&](const sim::modload::LinkedImage& m) {
        if (m.name.rfind("/B/", 0) != 0) return;
        for (const sim::modload::ModuleSymbol& sym : m.symbols)
            if (sym.name == "entry") started = true;
    });
    if (!returned) {
        std::printf("the loader did not return\n");
        return 1;
    }
    if (started) {
        std::printf("emulator started; its entry returned %d (%s)\n", result, hex(uint32_t(result)).c_str());
    } else {
        std::printf("emulator not started: no module defines entry (the loader returned %d)\n", result);
        status = 1;
    }
    return status;
}

camsim::Registration reg({"load", "run the emulator loader (loader.o) with the emulator's modules on the card",
                          "--card DIR [--lcd FILE.png] [--no-firmware-symtbl] [--module loader.o]", runLoad});

} // namespace

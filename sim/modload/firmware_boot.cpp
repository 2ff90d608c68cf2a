// What the firmware sets up at every boot of the simulated camera, for this part of it: the
// export list as the camera model has it (with or without CreateSymtbl/EmptySymtbl), no system
// symbol table, the ROM symbol image and its fixed area, and the
// memory of modules already linked in this process made known to the new camera.
#include <string>

#include "sim/memory.h"
#include "sim/camera_os.h"
#include "sim/modload/exports.h"
#include "sim/modload/module_loader.h"
#include "sim/modload/symtab.h"
#include "sim/rom/rom_image.h"
#include "sim/simulator.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h" // last: after every host header

namespace {

void boot(sim::Simulator& s) {
    sim::firmware_options().symtbl_services = s.config().firmwareSymtbl;
    if (sim::symtab::is_live(sysSymTbl)) symTblDelete(sysSymTbl); // left by an earlier boot
    sysSymTbl = nullptr;

    std::string err;
    if (sim::rom::boot(&err)) {
        s.memory().addRegion(reinterpret_cast<void*>(uintptr_t(sim::rom::kImageAddress)),
                             sim::rom::kFixedAreaBytes, "ROM fixed area");
        const std::vector<uint8_t>& rec = sim::rom::symbol_image_record();
        s.memory().addRegion(rec.data(), rec.size(), "ROM symbol image");
        s.kernel().log("ROM: symbol image of " + std::to_string(sim::firmware_exports().size()) + " symbols");
    } else {
        s.kernel().misuse("ROM: " + err);
    }
    sim::modload::for_each_module([&](const sim::modload::LinkedImage& m) {
        s.memory().addRegion(m.memory.data(), m.memory.size(), "module " + m.name);
    });
}

} // namespace

static sim::BootHook firmware_boot_hook("firmware exports, ROM and LCD", boot);

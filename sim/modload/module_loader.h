// Linking module files into the running simulated camera.
//
// Two ways in:
//  - The front end (camsim) links the application module it starts (player.o, loader.o, a test
//    module) against the firmware's export list directly: link_module_file(). sysSymTbl is not
//    involved; it stays null until the loader or CreateSymtbl creates it.
//  - Module code calls loadModule(fd, 12), which links against sysSymTbl and adds the module's
//    symbols to it. load_module_bytes() is its core, for callers that have the bytes already.
//
// Both keep every module they linked in the booted camera (Simulator::modules()): modules stay
// loaded as long as the camera runs, as on the camera, and go with it. Without a booted camera
// nothing links. (LOAD_ALL_SYMBOLS is 12, platform/vxworks.h.) Refusals are reported through the
// loader's report routine (Config::moduleReport; one line: the file, then every missing symbol or
// the fault) and the call gives null.
#ifndef SIM_MODLOAD_MODULE_LOADER_H
#define SIM_MODLOAD_MODULE_LOADER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "sim/modload/linker.h"

// The kernel's types, declared as platform/vxworks.h declares them. Host-side files include
// vxworks.h itself only after every host header (its run-time names would clash otherwise).
typedef unsigned char SYM_TYPE;
typedef struct vx_symtab* SYMTAB_ID;
typedef struct vx_module* MODULE_ID;

namespace sim {

class Simulator;

// A module linked by the front end.
struct LinkedModule {
    std::string path;
    std::unique_ptr<modload::LinkedImage> image;
    // Address of the module's global definition of name, null when it defines none.
    void* symbol(const std::string& name) const;
};

// Links the module file at path into the booted camera against the firmware's exports and the
// global symbols of the modules that link_module_file() linked before it in this boot (earlier modules first wins over
// nothing: the newest definition of a name is used). Returns null on refusal with one line in
// *error naming the file and every missing symbol, or the fault.
LinkedModule* link_module_file(const std::string& path, std::string* error);
LinkedModule* link_module_bytes(const uint8_t* data, size_t size, const std::string& name,
                                std::string* error);

} // namespace sim

namespace sim {

// The modules linked into one booted camera, by either way in, and the loader's messages. The
// modules' memory is released when the camera is torn down (after its tasks are ended).
class Modules {
public:
    explicit Modules(Simulator& camera);
    ~Modules();
    Modules(const Modules&) = delete;
    Modules& operator=(const Modules&) = delete;

    LinkedModule* link(const uint8_t* data, size_t size, const std::string& name, std::string* error);
    MODULE_ID load(const uint8_t* data, size_t size, const std::string& name, int symFlag);

    // Every module linked so far: the front end's first, then loadModule's, each in order.
    void forEach(const std::function<void(const modload::LinkedImage&)>& fn) const;
    // Where an address lies in the linked modules: "FILE + 0xOFFSET (.text + 0x40, in NAME + 0x12)"
    // with the nearest symbol at or below it from that module's own table; "" when no module
    // holds it.
    std::string describe(uint32_t address) const;
    // A loader message: to Config::moduleReport (standard error when it is empty) and the trace.
    void report(const std::string& line);
    const std::string& lastReport() const { return lastReport_; }

private:
    void added(const modload::LinkedImage& image);

    Simulator& camera_;
    std::list<std::unique_ptr<LinkedModule>> linked_;
    std::list<std::unique_ptr<vx_module>> loaded_;
    uint16_t nextGroup_ = 1;
    std::string lastReport_;
};

} // namespace sim

namespace sim::modload {

// loadModule's core: links the object against sysSymTbl and adds its symbols there as symFlag
// says (LOAD_ALL_SYMBOLS = locals and globals, 8 globals only, 4 locals only, 2 none). Null
// without a booted camera.
MODULE_ID load_module_bytes(const uint8_t* data, size_t size, const std::string& name, int symFlag);

// The linked image of a module that loadModule loaded (null for a null id).
const LinkedImage* module_image(MODULE_ID id);

// A loader message of the booted camera (Modules::report); standard error without one.
void report(const std::string& line);

// The debugger's command that loads a module's symbols where it was placed:
// "add-symbol-file FILE 0xTEXT -s .data 0x... -s .bss 0x...". FILE is the host file when known.
std::string debugger_line(const LinkedImage& image, const std::string& hostFile);

// Largest module file the loader reads.
constexpr size_t kMaxModuleFileBytes = 64u << 20;
// Reads a module file of the host (module_file_bottom.cpp); false with a reason.
bool read_host_file(const std::string& path, std::vector<uint8_t>* out, std::string* error);

} // namespace sim::modload

#endif

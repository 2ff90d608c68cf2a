// Boot and shutdown of the simulated camera, and the runs (see simulator.h).
#include "sim/simulator.h"

#include <stdexcept>

#include "sim/camera_os.h"
#include "sim/codec.h"
#include "sim/console.h"
#include "sim/files.h"
#include "sim/card_bottom.h"
#include "sim/immr.h"
#include "sim/lcd/lcd.h"
#include "sim/modload/exports.h"
#include "sim/modload/module_loader.h"
#include "sim/modload/symtab.h"
#include "sim/fault_bottom.h"
#include "sim/memory.h"
#include "sim/mqueue.h"
#include "sim/rom/rom_image.h"
#include "sim/semaphores.h"
#include "sim/smc2.h"

namespace sim {

namespace {
// The booted camera. Process-wide because the platform's C routines that modules call
// (taskSpawn, semTake, MMNewAlignedPtr, ...) carry no camera: they act on this one. Hence one
// camera per process at a time; everything else of a boot is a member of that camera.
Simulator* g_current = nullptr;
} // namespace

Simulator* current() { return g_current; }

std::string effectiveCardOrder(const Config& c) {
    if (!c.cardOrder.empty()) return c.cardOrder;
    const std::string env = host::environment("CAMSIM_CARD_ORDER");
    return env.empty() ? "written" : env;
}

std::string validateConfig(const Config& c) {
    if (!c.vendor && !c.product && !findCameraModel(c.camera)) {
        std::string names;
        for (auto& m : cameraModels()) names += std::string(names.empty() ? "" : ", ") + m.name;
        return "unknown camera model '" + c.camera + "' (known: " + names + ")";
    }
    if ((c.vendor && c.vendor->size() > 31) || (c.product && c.product->size() > 31))
        return "vendor and product texts hold at most 31 characters";
    fat::CardOrder order;
    if (!fat::parseCardOrder(effectiveCardOrder(c), &order))
        return "unknown card order '" + effectiveCardOrder(c) + "' (written, name, reverse or shuffle:SEED)";
    if (!c.cardDir.empty() && host::kindOf(c.cardDir) != host::Kind::Directory)
        return "card folder '" + c.cardDir + "' does not exist or is not a folder";
    return "";
}

Simulator::Simulator(const Config& config) : config_(config) {
    std::string err = validateConfig(config);
    if (!err.empty()) throw std::invalid_argument(err);
    if (g_current) throw std::logic_error("a simulated camera is already booted in this process");
    trace_.setEcho(config.traceEcho);
    kernel_ = std::make_unique<Kernel>(trace_, config.realtime);
    // A fault in a task's code suspends the task and ends the run with a report naming the
    // module, section and nearest symbol of the address.
    host::installFaultHandlers();
    kernel_->setFaultEcho(config.faultEcho);
    kernel_->setWatchdog(config.watchdogSeconds);
    kernel_->setAddressDescriber([this](uintptr_t a) {
        std::string d = modules_ ? modules_->describe(uint32_t(a)) : std::string();
        if (d.empty() && memory_) {
            const std::string m = memory_->describe(a);
            if (m != "unknown address") d = m;
        }
        return d;
    });
    memory_ = std::make_unique<Memory>(*kernel_, config.heapLimit);
    sems_ = std::make_unique<Semaphores>(*kernel_);
    queues_ = std::make_unique<Queues>(*kernel_);
    fat::CardOrder order;
    fat::parseCardOrder(effectiveCardOrder(config), &order);
    card_ = std::make_unique<Card>(*kernel_, config.cardDir, order, config.longNames);
    immr_ = std::make_unique<Immr>(*kernel_, *memory_);
    os_ = std::make_unique<CameraOs>(*kernel_, config);
    codec_ = std::make_unique<Codec>(*kernel_, *memory_, codecFamilyOf(os_->vendor(), os_->product()),
                                     config.wavPath, config.keepSamples);
    if (!codec_->wavError().empty()) {
        std::string e = codec_->wavError();
        teardown();
        throw std::invalid_argument(e);
    }
    smc2_ = std::make_unique<Smc2>(*kernel_, *immr_, *memory_, *codec_);
    console_ = std::make_unique<Console>(*kernel_, config.console);
    lcd_ = std::make_unique<Lcd>(*kernel_, *memory_, os_->vendor() == "Eastman Kodak Company"
                                                          ? sim::lcd::Layout::Kodak
                                                          : sim::lcd::Layout::Dcam);
    g_current = this;
    resetServiceSlots();
    kernel_->log("boot: " + os_->vendor() + " / " + os_->product() +
                 (config.cardDir.empty() ? ", no card" : ", card " + config.cardDir + ", order " + effectiveCardOrder(config) +
                                            (config.longNames ? ", long names" : "")));
    bootFirmware();
}

// What the firmware sets up at every boot besides the kernel and devices: no symbol table yet
// (sysSymTbl null), no module linked, and the ROM symbol image with its fixed area.
void Simulator::bootFirmware() {
    symbolTables_ = std::make_unique<SymbolTables>();
    modules_ = std::make_unique<Modules>(*this);
    rom_ = std::make_unique<Rom>(firmware_exports(config_.firmwareSymtbl));
    if (rom_->error().empty()) {
        memory_->addRegion(reinterpret_cast<void*>(uintptr_t(rom::kImageAddress)), rom::kFixedAreaBytes,
                           "ROM fixed area");
        const std::vector<uint8_t>& rec = rom_->symbolImageRecord();
        memory_->addRegion(rec.data(), rec.size(), "ROM symbol image");
        kernel_->log("ROM: symbol image of " + std::to_string(firmware_exports().size()) + " symbols");
    } else {
        kernel_->misuse("ROM: " + rom_->error());
    }
}

Simulator::~Simulator() {
    codec_->finish(kernel_->now());
    teardown();
    g_current = nullptr;
}

// Everything a boot made, in the reverse order of making it (what was not made yet is null):
// the parked tasks are ended first, so nothing of theirs runs again; then the modules (no task
// runs their code any more), the symbol tables, the devices, and the kernel last.
void Simulator::teardown() {
    if (kernel_) kernel_->shutdownTasks();
    modules_.reset();
    symbolTables_.reset();
    rom_.reset();
    lcd_.reset();
    console_.reset();
    smc2_.reset();
    codec_.reset();
    os_.reset();
    immr_.reset();
    card_.reset();
    queues_.reset();
    sems_.reset();
    memory_.reset();
    kernel_.reset();
}

int Simulator::startApplication(std::function<int()> entry, const std::string& taskName,
                                int priority, int stackSize) {
    return kernel_->spawn(taskName, priority, 0, stackSize, std::move(entry));
}

int Simulator::spawn(const std::string& name, int priority, std::function<int()> body, int stackSize) {
    // From a task this is a kernel call like taskSpawn: a higher-priority task runs at once.
    kernel_->enter();
    int id = kernel_->spawn(name, priority, 0, stackSize, std::move(body));
    kernel_->leave();
    return id;
}

void Simulator::at(Time t, std::function<void()> fn) { kernel_->scheduleHost(t, std::move(fn)); }

RunResult Simulator::run(const RunLimits& limits) {
    RunResult r = kernel_->run(limits);
    // Heap damage that no free has shown yet is the module's fault too.
    HeapFault f;
    if (r.reason != StopReason::Fault && memory_->check(&f)) {
        r.reason = StopReason::Fault;
        r.report = kernel_->faultAfterRun(f.what, f.details);
    }
    return r;
}

RunResult Simulator::runFor(Time duration) {
    RunLimits l;
    l.timeLimit = kernel_->now() + duration;
    return run(l);
}

RunResult Simulator::runUntil(std::function<bool()> condition, Time maxDuration) {
    RunLimits l;
    l.until = std::move(condition);
    l.timeLimit = kernel_->now() + maxDuration;
    return run(l);
}

std::vector<std::string> Simulator::problems() const {
    std::vector<std::string> p;
    for (auto& b : memory_->outstandingBlocks())
        p.push_back("heap block " + std::to_string(b.seq) + " of " + std::to_string(b.size) +
                    " bytes not freed");
    for (auto& [number, size] : lcd_->liveBlockList())
        p.push_back("aligned block " + std::to_string(number) + " of " + std::to_string(size) +
                    " bytes not disposed");
    for (auto& s : sems_->live())
        p.push_back("semaphore sem" + std::to_string(s.id) + " (created by " + s.creator + ") not deleted");
    if (os_->eventsOutstanding())
        p.push_back(std::to_string(os_->eventsOutstanding()) + " event record(s) not handed back");
    for (auto& m : kernel_->misuses()) p.push_back("misuse: " + m);
    if (codec_->formatErrors())
        p.push_back(std::to_string(codec_->formatErrors()) + " codec word(s) with the top bit set");
    return p;
}

} // namespace sim

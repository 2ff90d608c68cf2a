// The firmware's export list (see exports.h): the one place that names every export.
#include "sim/modload/exports.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#include "sim/simulator.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/digita.h"
#include "platform/mpc8xx.h"
#include "platform/rom.h"
#include "platform/vxworks.h" // last: after every host header

// The compiler's helper routines that module code may call (64-bit division, shifts and
// conversions on a 32-bit processor; the stack protector's failure routine). They come from the
// compiler's support library and the C library; only their addresses are taken here.
extern "C" int sim_printf(const char* fmt, ...); // sim/console.cpp

extern "C" {
void __divdi3(void);
void __udivdi3(void);
void __moddi3(void);
void __umoddi3(void);
void __udivmoddi4(void);
void __divmoddi4(void);
void __ashldi3(void);
void __ashrdi3(void);
void __lshrdi3(void);
void __muldi3(void);
void __negdi2(void);
void __cmpdi2(void);
void __ucmpdi2(void);
void __fixdfdi(void);
void __fixunsdfdi(void);
void __fixsfdi(void);
void __fixunssfdi(void);
void __floatdidf(void);
void __floatdisf(void);
void __floatundidf(void);
void __floatundisf(void);
void __fixunsdfsi(void);
void __fixunssfsi(void);
void __popcountsi2(void);
void __clzsi2(void);
void __ctzsi2(void);
void __clzdi2(void);
void __ctzdi2(void);
void __bswapsi2(void);
void __bswapdi2(void);
void __stack_chk_fail(void);
void __stack_chk_fail_local(void);
}

namespace sim {
namespace {

template <typename T>
uint32_t addr(T* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
template <typename T>
uint32_t addr(volatile T* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(const_cast<T*>(p)));
}

#define FN(name) Export{#name, addr(&name), ExportKind::Function}
#define FN_AS(name, routine) Export{name, addr(&routine), ExportKind::Function}
#define FN_CAST(name, type) Export{#name, addr(static_cast<type>(&name)), ExportKind::Function}
#define DATA(name) Export{#name, addr(&name), ExportKind::Data}

std::vector<Export> build(bool symtblServices) {
    std::vector<Export> v = {
        // ---- Kernel: tasks ----
        FN(taskSpawn),
        FN(taskIdSelf),
        FN(taskPrioritySet),
        FN(taskSuspend),
        FN(taskDelay),

        // ---- Kernel: semaphores ----
        FN(semBCreate),
        FN(semCCreate),
        FN(semTake),
        FN(semGive),
        FN(semDelete),

        // ---- Kernel: POSIX message queues (the host build's sim_* routines) ----
        FN_AS("mq_open", sim_mq_open),
        FN_AS("mq_close", sim_mq_close),
        FN_AS("mq_send", sim_mq_send),
        FN_AS("mq_receive", sim_mq_receive),

        // ---- Kernel: interrupts and the internal memory map ----
        FN(intConnect),
        FN(vxImmrGet),
        FN(immr_read8),
        FN(immr_read16),
        FN(immr_read32),
        FN(immr_write8),
        FN(immr_write16),
        FN(immr_write32),

        // ---- Kernel: files, directories, memory ----
        FN_AS("open", sim_open),
        FN_AS("read", sim_read),
        FN_AS("close", sim_close),
        FN_AS("fopen", sim_fopen),
        FN_AS("fread", sim_fread),
        FN_AS("fclose", sim_fclose),
        FN_AS("opendir", sim_opendir),
        FN_AS("readdir", sim_readdir),
        FN_AS("closedir", sim_closedir),
        FN_AS("malloc", sim_malloc),
        FN_AS("free", sim_free),

        // ---- Kernel: the console (for module developers; the player and loader print nothing) ----
        FN_AS("printf", sim_printf),
        FN(logMsg),

        // ---- Kernel: module loading and symbol tables ----
        DATA(sysSymTbl),
        DATA(memSysPartId),
        FN(loadModule),
        FN(symTblCreate),
        FN(symTblAdd),
        FN(symTblDelete),
        FN(symFindByName),

        // ---- Camera OS: service slots ----
        DATA(PARMGetProductInfo),
        DATA(AMGetSelfAppID),
        DATA(EMOpen),
        DATA(EMGetEvent),
        DATA(EMReleaseEventRecord),
        DATA(PMPowerDown),
        DATA(SUPowerDown),
        DATA(MPUInit),
        DATA(CMInit),
        DATA(MPUSetLED),
        DATA(MMNewAlignedPtr),
        DATA(MMDisposePtr),
        DATA(LMSetupBuffers),
        DATA(LMEnableLCDController),
        DATA(LMSwitchBuffer),

        // ---- Camera OS: plain functions and data ----
        FN(HYInit),
        DATA(smMconStat),
        FN(sndOpenCodec),
        FN(sndConfigureCodec),
        FN(sndHWSetBilevelVolume),
        FN(sndHWPowerCodec),
        FN(sndMuteAudio),
        FN(sndInitCodecTransmit),
        FN(sndCloseCodecTransmit),
        FN(sndCloseCodec),
        FN(AUDOpenCodec),
        FN(AUDConfigureCodec),
        FN(AUDHWSetBilevelVolume),
        FN(AUDPowerCodec),
        FN(AUDMuteAudio),
        FN(AUDInitCodecTransmit),
        FN(AUDCloseCodecTransmit),
        FN(AUDCloseCodec),

        // ---- ROM: the symbol image descriptor ----
        DATA(romSymbolDescriptor),

        // ---- C library: memory, strings, numbers ----
        FN(memset),
        FN(memcpy),
        FN(memmove),
        FN(memcmp),
        FN(strcpy),
        FN(strcat),
        FN(strcmp),
        FN(strncpy),
        FN_CAST(strrchr, char* (*)(char*, int)),
        FN(strlen),
        FN(sscanf),
        FN_CAST(abs, int (*)(int)),
        // (the maths routines follow, in the modules' floating-point convention)

        // ---- Compiler helpers ----
        FN(__divdi3),
        FN(__udivdi3),
        FN(__moddi3),
        FN(__umoddi3),
        FN(__udivmoddi4),
        FN(__divmoddi4),
        FN(__ashldi3),
        FN(__ashrdi3),
        FN(__lshrdi3),
        FN(__muldi3),
        FN(__negdi2),
        FN(__cmpdi2),
        FN(__ucmpdi2),
        FN(__popcountsi2),
        FN(__clzsi2),
        FN(__ctzsi2),
        FN(__clzdi2),
        FN(__ctzdi2),
        FN(__bswapsi2),
        FN(__bswapdi2),
        FN(__stack_chk_fail),
        FN(__stack_chk_fail_local),
    };
#if defined(__powerpc__)
    // The camera's processor has no floating-point unit: modules pass floating-point values in
    // integer registers and call the firmware's software routines (exports_ppc.cpp).
    append_softfloat_exports(v);
#else
    // The host's modules keep floating-point values in SSE registers and call the C library's
    // maths directly; the compiler calls helpers only for the 64-bit integer conversions.
    const Export floating[] = {
        FN_CAST(sin, double (*)(double)),
        FN_CAST(cos, double (*)(double)),
        FN_CAST(atan, double (*)(double)),
        FN_CAST(pow, double (*)(double, double)),
        FN_CAST(sqrt, double (*)(double)),
        FN_CAST(fabs, double (*)(double)),
        FN(__fixdfdi),
        FN(__fixunsdfdi),
        FN(__fixsfdi),
        FN(__fixunssfdi),
        FN(__floatdidf),
        FN(__floatdisf),
        FN(__floatundidf),
        FN(__floatundisf),
        FN(__fixunsdfsi),
        FN(__fixunssfsi),
    };
    v.insert(v.end(), std::begin(floating), std::end(floating));
#endif
    if (symtblServices) {
        v.push_back(FN_AS("CreateSymtbl", sim_CreateSymtbl));
        v.push_back(FN_AS("EmptySymtbl", sim_EmptySymtbl));
    }
    return v;
}

} // namespace

const std::vector<Export>& firmware_exports(bool symtblServices) {
    // One constant list per setting for the whole process: the addresses are the program's own
    // and do not change while it runs.
    static const std::vector<Export> with_services = build(true), without_services = build(false);
    return symtblServices ? with_services : without_services;
}

const std::vector<Export>& firmware_exports() {
    const Simulator* s = current();
    return firmware_exports(!s || s->config().firmwareSymtbl);
}

bool find_export(const std::string& name, uint32_t* address) {
    for (const Export& e : firmware_exports()) {
        if (name == e.name) {
            if (address) *address = e.address;
            return true;
        }
    }
    return false;
}

} // namespace sim

// The firmware's export list: every name the platform exports to modules, with its address.
// One list, used for everything that needs the firmware's symbols: camsim links module files
// against it directly, the firmware routine CreateSymtbl fills sysSymTbl from it, the ROM symbol
// image is built from it at boot, and `camsim exports` prints it (the module link check compares
// module objects' undefined symbols with that output).
//
// Functions are exported at their entry; service slots and data words (sysSymTbl, memSysPartId,
// smMconStat, the camera OS slots, romSymbolDescriptor) at the address of the variable. The names
// the host build renames (open, read, malloc, mq_open, ...; platform/hosted_names.h) are exported
// under the module's names and bound to the simulator's sim_* routines.
#ifndef SIM_MODLOAD_EXPORTS_H
#define SIM_MODLOAD_EXPORTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class ExportKind : uint8_t { Function, Data };

struct Export {
    const char* name;
    uint32_t address;
    ExportKind kind;
};

// The exports of a firmware with or without CreateSymtbl and EmptySymtbl, in a fixed order.
const std::vector<Export>& firmware_exports(bool symtblServices);
// The exports of the booted camera's firmware (Config::firmwareSymtbl); with no camera booted,
// the full list.
const std::vector<Export>& firmware_exports();
// The address of an export of the booted camera's firmware (the full list with no camera
// booted), false when it does not export the name.
bool find_export(const std::string& name, uint32_t* address);
// The PowerPC firmware's software floating-point routines and its maths routines in the
// modules' floating-point convention (exports_ppc.cpp).
void append_softfloat_exports(std::vector<Export>& v);

} // namespace sim

// The firmware's symbol-table services, exported as CreateSymtbl and EmptySymtbl when the camera
// model has them. CreateSymtbl leaves a fresh sysSymTbl holding every export; EmptySymtbl deletes
// it. Both return 0, or -1 when the table cannot be made or there is none.
extern "C" int sim_CreateSymtbl(void);
extern "C" int sim_EmptySymtbl(void);

#endif

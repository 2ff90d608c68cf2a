// The firmware's own symbol-table services: CreateSymtbl makes a fresh system symbol table and
// links one record per firmware export into it; EmptySymtbl deletes the table and frees the
// records. (Records of modules loaded in between belong to those modules and stay.) The records
// belong to the booted camera's symbol tables and go with it.
#include <memory>
#include <vector>

#include "sim/modload/exports.h"
#include "sim/modload/symtab.h"
#include "sim/simulator.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

extern "C" int sim_CreateSymtbl(void) {
    sim::Simulator* s = sim::current();
    if (!s) return ERROR; // no camera, no tables
    if (sysSymTbl) {
        symTblDelete(sysSymTbl); // a table left from before is replaced, not leaked
        sysSymTbl = nullptr;
    }
    const std::vector<sim::Export>& ex = sim::firmware_exports();
    SYMTAB_ID t = symTblCreate(8, 1, memSysPartId);
    if (!t) return ERROR;
    std::unique_ptr<SYMBOL[]>& records = s->symbolTables().firmwareRecords();
    records.reset(new SYMBOL[ex.size()]());
    for (size_t i = 0; i < ex.size(); ++i) {
        SYMBOL& r = records[i];
        r.name = const_cast<char*>(ex[i].name);
        r.value = reinterpret_cast<char*>(uintptr_t(ex[i].address));
        r.group = 0;
        r.type = SYM_TYPE((ex[i].kind == sim::ExportKind::Function ? sim::symtab::kText
                                                                    : sim::symtab::kData) |
                          sim::symtab::kExternal);
        symTblAdd(t, &r);
    }
    sysSymTbl = t;
    return OK;
}

extern "C" int sim_EmptySymtbl(void) {
    const STATUS s = symTblDelete(sysSymTbl);
    sysSymTbl = nullptr;
    if (sim::Simulator* camera = sim::current()) camera->symbolTables().firmwareRecords().reset();
    return s;
}

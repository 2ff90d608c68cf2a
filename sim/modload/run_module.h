// What `camsim exports` does, apart from argument parsing: print the firmware's export list.
#ifndef SIM_MODLOAD_RUN_MODULE_H
#define SIM_MODLOAD_RUN_MODULE_H

#include <cstdio>

namespace sim {

// One export a line of a firmware with or without CreateSymtbl/EmptySymtbl: name, address
// (0x%08x), "text" or "data".
void print_exports(std::FILE* out, bool symtblServices);

} // namespace sim

#endif

// What the camsim subcommands of this area do, apart from argument parsing: print the firmware's
// export list, and link module files and run the last one's entry.
#ifndef SIM_MODLOAD_RUN_MODULE_H
#define SIM_MODLOAD_RUN_MODULE_H

#include <cstdio>
#include <string>
#include <vector>

namespace sim {

// One export a line of a firmware with or without CreateSymtbl/EmptySymtbl: name, address
// (0x%08x), "text" or "data".
void print_exports(std::FILE* out, bool symtblServices);

// Links the files in order (each against the firmware's exports and the files before it) and
// calls the entry of the last file that defines one, on the calling thread. Returns false with a
// one-line reason when a file is refused or no file defines entry; *result is entry's value.
bool run_module_files(const std::vector<std::string>& files, int* result, std::string* error);

} // namespace sim

#endif

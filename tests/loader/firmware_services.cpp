// The firmware's symbol-table services as the loader's static library sees them in a test
// program: the loader tests a weak reference to CreateSymtbl/EmptySymtbl for presence, and in a
// program these definitions make them present (the module object gets them from the firmware's
// exports instead). A program without this file runs the loader on firmware without them.
#include "sim/modload/exports.h"

extern "C" int CreateSymtbl(void) { return sim_CreateSymtbl(); }
extern "C" int EmptySymtbl(void) { return sim_EmptySymtbl(); }

/* CPUTBL.O: the fixture emulator's CPU table, bound to the core's cpuintf. */
#include "tests/loader/kivo/kivo.h"

extern "C" const struct cpu_interface _cpuintf[] = {
    {"ACC8", acc8_reset, acc8_execute},
    {"STK8", stk8_reset, stk8_execute},
    {nullptr, nullptr, nullptr},
};

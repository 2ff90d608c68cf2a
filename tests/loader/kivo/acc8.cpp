/* OBJ/CPU/ACC8.O: an accumulator machine, one of the fixture emulator's CPU cores. Opcodes:
 * 1 n: A = n; 2 n: A += n; 3 n: A -= n; 4 a: A += mem[a]; 5 a: mem[a] = A; 0: halt. */
#include "tests/loader/kivo/kivo.h"

extern "C" {
static int acc, pc;

void acc8_reset(void) { acc = pc = 0; }

int acc8_execute(int cycles) {
    while (cycles-- > 0) {
        const int op = kivo_read(pc++);
        const int arg = kivo_read(pc++);
        switch (op) {
            case 1: acc = arg; break;
            case 2: acc += arg; break;
            case 3: acc -= arg; break;
            case 4: acc += kivo_read(arg); break;
            case 5: kivo_write(arg, acc); break;
            default: return acc;
        }
    }
    return acc;
}
}

/* OBJ/CPU/STK8.O: a stack machine, the fixture emulator's second CPU core. Opcodes:
 * 1 n: push n; 2: add; 3: multiply; 4: duplicate; 0: halt with the top of the stack. */
#include "tests/loader/kivo/kivo.h"

extern "C" {
static int stack[16], sp, pc;

void stk8_reset(void) { sp = pc = 0; }

int stk8_execute(int cycles) {
    while (cycles-- > 0) {
        const int op = kivo_read(pc++);
        if (op == 1 && sp < 16) {
            stack[sp++] = kivo_read(pc++);
        } else if ((op == 2 || op == 3) && sp >= 2) {
            --sp;
            stack[sp - 1] = op == 2 ? stack[sp - 1] + stack[sp] : stack[sp - 1] * stack[sp];
        } else if (op == 4 && sp >= 1 && sp < 16) {
            stack[sp] = stack[sp - 1];
            ++sp;
        } else {
            break;
        }
    }
    return sp > 0 ? stack[sp - 1] : -1;
}
}

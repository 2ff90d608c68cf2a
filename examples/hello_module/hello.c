/* A minimal camera module: prints on the kernel's console from its entry and from a task of
 * its own, uses the heap, and returns a value to the camera OS. See README.md beside it. */
#include "platform/vxworks.h"

static int ticks_seen;

/* A task entry takes ten int arguments. */
static int helper(int times, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10) {
    (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8, (void)a9, (void)a10;
    for (int i = 1; i <= times; ++i) {
        printf("tick %d\n", i);
        ++ticks_seen;
        taskDelay(6); /* 0.1 s at 60 ticks a second */
    }
    return 0;
}

int entry(void) {
    printf("hello from the camera (task id %d)\n", taskIdSelf());
    logMsg("logMsg takes six int arguments: %d %d %d\n", 1, 2, 3, 0, 0, 0);

    /* Memory comes as the camera gives it: not cleared. */
    char* text = malloc(32);
    if (text == NULL) return -1;
    memset(text, 0, 32);
    strcpy(text, "a heap block");
    printf("%s of %d bytes\n", text, 32);
    free(text);

    taskSpawn("tHelper", 90, 0, 4096, (FUNCPTR)helper, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    taskDelay(60); /* the helper, of higher priority, runs while entry waits */
    printf("the helper saw %d ticks\n", ticks_seen);
    return 42;
}

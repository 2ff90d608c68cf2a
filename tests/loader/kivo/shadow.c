/* OBJ/DRIVER/SHADOW.O: a game module loaded before DRIVER.O that keeps a file-local table of the
 * emulator's name _drivers (an empty list). The core's drivers pointer must be bound to
 * DRIVER.O's global _drivers, not to this one. */
static const void* const _drivers[] = {0, 0};

const void* const* shadow_table(void) { return _drivers; }

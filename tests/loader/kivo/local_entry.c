/* KIVO.O of a card whose emulator start routine is file-local: the loader finds "entry" by name
 * all the same (lookups see local symbols) and starts it. */
__attribute__((used, noinline)) static int entry(void) { return 77; }

int kivo_local_entry_marker = 1;

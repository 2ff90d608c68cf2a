/* Host names of the run-time library services that clash with the host's own C library.
 * Module code calls the kernel's run-time library by its own names (open, read, malloc, ...).
 * In the module object those stay undefined and the camera's module loader binds them to the
 * firmware's routines; when the same sources are built into a host library for tests and tools
 * (PLATFORM_HOSTED_NAMES), these macros bind them to the simulator's routines in the same way.
 * The simulator's export list maps each name below to the routine named here. */
#ifndef PLATFORM_HOSTED_NAMES_H
#define PLATFORM_HOSTED_NAMES_H

#define open sim_open
#define read sim_read
#define close sim_close
#define fopen sim_fopen
#define fread sim_fread
#define fclose sim_fclose
#define opendir sim_opendir
#define readdir sim_readdir
#define closedir sim_closedir
#define malloc sim_malloc
#define free sim_free
#define mq_open sim_mq_open
#define mq_close sim_mq_close
#define mq_send sim_mq_send
#define mq_receive sim_mq_receive

#endif

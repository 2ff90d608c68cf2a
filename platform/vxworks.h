/* The real-time kernel's services and run-time library, as the modules call them.
 * Declarations only, C linkage. On the camera they are the kernel's own routines; on the
 * development machine the simulated camera (sim/) provides them under the same names.
 * Types that the host's C library also defines carry a vx_ prefix so that the simulator's
 * host-side files never meet two definitions of one name. */
#ifndef PLATFORM_VXWORKS_H
#define PLATFORM_VXWORKS_H

/* The C library's memory, string and maths routines keep their standard declarations. */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef PLATFORM_HOSTED_NAMES
#include "platform/hosted_names.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int STATUS;
#define OK 0
#define ERROR (-1)

/* ---- Tasks ---------------------------------------------------------------------------- */
/* A lower priority number runs first. Entry routines take ten int arguments (all 0 here). */
typedef int (*FUNCPTR)(int, int, int, int, int, int, int, int, int, int);
int taskSpawn(const char* name, int priority, int options, int stackSize, FUNCPTR entryPt,
              int arg1, int arg2, int arg3, int arg4, int arg5, int arg6, int arg7, int arg8,
              int arg9, int arg10);
int taskIdSelf(void);
STATUS taskPrioritySet(int tid, int newPriority);
STATUS taskSuspend(int tid);
STATUS taskDelay(int ticks);

/* ---- Semaphores ------------------------------------------------------------------------- */
typedef struct vx_semaphore* SEM_ID; /* opaque; 0 is never a valid id */
#define SEM_Q_FIFO 0x0
#define SEM_Q_PRIORITY 0x1 /* waiting tasks queued by priority */
#define SEM_EMPTY 0
#define SEM_FULL 1
#define NO_WAIT 0
#define WAIT_FOREVER (-1)
SEM_ID semBCreate(int options, int initialState);
SEM_ID semCCreate(int options, int initialCount);
STATUS semTake(SEM_ID semId, int timeout); /* 0 when taken, -1 on timeout or error */
STATUS semGive(SEM_ID semId);              /* also legal at interrupt level */
STATUS semDelete(SEM_ID semId);            /* waiting tasks are released with an error */

/* ---- POSIX message queues ----------------------------------------------------------------- */
typedef int vx_mqd_t;
struct vx_mq_attr {
    long mq_flags;
    long mq_maxmsg;
    long mq_msgsize;
    long mq_curmsgs;
};
/* Open flags are bits: read-write 0x2, create 0x200, non-blocking 0x4000. */
#define VX_O_RDONLY 0x0
#define VX_O_RDWR 0x2
#define VX_O_CREAT 0x200
#define VX_O_NONBLOCK 0x4000
vx_mqd_t mq_open(const char* name, int oflag, ...); /* (name, flags, mode, attributes) */
int mq_close(vx_mqd_t mqdes);
int mq_send(vx_mqd_t mqdes, const char* msg, size_t msgLen, unsigned msgPrio);
int mq_receive(vx_mqd_t mqdes, char* msg, size_t msgLen, unsigned* pMsgPrio);

/* ---- Interrupts and the internal memory map ----------------------------------------------- */
typedef void (*VOIDFUNCPTR)(void);
#define IV_SMC2_TRANSMIT 35 /* the vector of the serial controller's transmit interrupt */
STATUS intConnect(int vector, VOIDFUNCPTR routine, int parameter); /* replaces the routine */
void* vxImmrGet(void); /* base of the processor's internal memory map */

/* ---- Module loading and symbol tables ----------------------------------------------------- */
typedef unsigned char SYM_TYPE;
/* The kernel's symbol record, 16 bytes: link word, name address, value address, group, type. */
typedef struct vx_symbol {
    struct vx_symbol* next; /* hash chain link, owned by the table */
    char* name;
    char* value;
    uint16_t group;
    SYM_TYPE type;
    uint8_t pad;
} SYMBOL;
typedef struct vx_symtab* SYMTAB_ID;
typedef struct vx_partition* PART_ID;
typedef struct vx_module* MODULE_ID;
#define LOAD_ALL_SYMBOLS 12 /* add the module's local and global symbols */
extern SYMTAB_ID sysSymTbl; /* null until someone creates it */
extern PART_ID memSysPartId;
MODULE_ID loadModule(int fd, int symFlag); /* null when the object cannot be linked */
SYMTAB_ID symTblCreate(int hashSizeLog2, int sameNameOk, PART_ID symPartId);
STATUS symTblAdd(SYMTAB_ID symTblId, SYMBOL* pSymbol); /* links the record in place */
STATUS symTblDelete(SYMTAB_ID symTblId);
STATUS symFindByName(SYMTAB_ID symTblId, const char* name, char** pValue, SYM_TYPE* pType);

/* ---- Files and directories ---------------------------------------------------------------- */
typedef struct vx_file vx_FILE;
typedef struct vx_dir vx_DIR;
struct vx_dirent {
    char d_name[256];
};
int open(const char* path, int flags, int mode); /* flags 0: read only */
int read(int fd, char* buffer, size_t maxbytes); /* bytes read, 0 at the end, -1 on error */
int close(int fd);
vx_FILE* fopen(const char* path, const char* mode);
size_t fread(void* buf, size_t size, size_t count, vx_FILE* fp);
int fclose(vx_FILE* fp);
vx_DIR* opendir(const char* dirName);
struct vx_dirent* readdir(vx_DIR* pDir);
int closedir(vx_DIR* pDir);

/* ---- Memory --------------------------------------------------------------------------- */
#ifdef PLATFORM_HOSTED_NAMES
void* malloc(size_t nBytes); /* the simulator's heap: tracked, and failures can be injected */
void free(void* ptr);
#endif
/* memset, memcpy, memmove, memcmp, strcpy, strcat, strcmp, strncpy, strrchr, strlen, abs and
 * the double-precision sin, cos, atan, pow, sqrt and fabs come from <string.h>, <stdlib.h> and
 * <math.h> with their standard contracts; sscanf is declared here because <stdio.h> would bring
 * the host's FILE routines. */
int sscanf(const char* s, const char* fmt, ...);

/* ---- Console -------------------------------------------------------------------------- */
/* The kernel's console, for a module under development (the shipped modules print nothing):
 * printf as the C library's, logMsg with a format and six int arguments. */
#ifndef PLATFORM_HOSTED_NAMES
int printf(const char* fmt, ...);
#endif
int logMsg(const char* fmt, int arg1, int arg2, int arg3, int arg4, int arg5, int arg6);

#ifdef __cplusplus
}
#endif

#endif

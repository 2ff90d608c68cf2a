// The version that every program of this project answers to --version, and the line it prints.
#ifndef APPS_COMMON_VERSION_H
#define APPS_COMMON_VERSION_H

#include <stdio.h>

#define CAMERA_MODULES_VERSION "1.0.0"

/* "qdec (camera modules) 1.0.0" on standard output. */
static inline void print_version(const char* program)
{
    printf("%s (camera modules) %s\n", program, CAMERA_MODULES_VERSION);
}

#endif

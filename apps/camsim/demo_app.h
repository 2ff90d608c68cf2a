// The built-in demo application of `camsim demo`, written against the platform headers only
// (it is linked statically into camsim). demo_note is the one host service it uses besides
// the platform: a line of narration, printed by the front end with the simulated time.
#ifndef APPS_CAMSIM_DEMO_APP_H
#define APPS_CAMSIM_DEMO_APP_H

#ifdef __cplusplus
extern "C" {
#endif

int demo_entry(void);             // the application's entry, run on the camera OS's task
void demo_note(const char* text); // provided by cmd_demo.cpp
extern int demo_tone_buffers;     // how many tone buffers to send (set before the run)

#ifdef __cplusplus
}
#endif

#endif

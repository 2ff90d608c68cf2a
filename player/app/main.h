/* Application shell of the player: the module's entry, camera model detection, the button event
 * handler with the power-down controls, and the play-list loop "MainLoopTask". */
#ifndef PLAYER_APP_MAIN_H
#define PLAYER_APP_MAIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* camera_type values. */
#define CAMERA_NONE (-1)
#define CAMERA_DC220_DC260_DC265 0
#define CAMERA_DC290 1
#define CAMERA_HP_C500 2
#define CAMERA_DIMAGE_EX 3
#define CAMERA_HP_PENTAX 4

#define PLAYLIST_PATH_BYTES 200 /* dname and fname, terminator included */

extern int camera_type;
extern uint8_t altAppID;
extern int mainLoopTaskID;
extern uint16_t lastButtonID;
extern uint16_t lastButtonState;
extern struct vx_dir* b;
extern char dname[PLAYLIST_PATH_BYTES];
extern char fname[PLAYLIST_PATH_BYTES];
extern int quitting;

int entry(void);
int detect_camera_type(void);
void eventHandlerTask(void);

int mainLoopTask(void);
void openDirectory(const char* path);
char* getNextDirectoryEntry(void);
int isMP3File(const char* name);
char* getNextMP3DirectoryEntry(void);
void closeDirectory(void);

#ifdef __cplusplus
}
#endif

#endif

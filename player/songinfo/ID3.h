/* Song information: the ID3v2.3 reader the player module exports for other code on the camera.
 * It fills a BasicSongInfo record (title, artist, album, length) from the tag at the start of an
 * MP3 file. Not reentrant: one caller at a time (the parse buffer is shared). */
#ifndef PLAYER_SONGINFO_ID3_H
#define PLAYER_SONGINFO_ID3_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vx_file vx_FILE; /* the run-time library's open file (platform/vxworks.h) */

/* The record is the caller's; the texts it points to belong to the record. */
typedef struct {
    char* title;     /* "TIT2" */
    char* artist;    /* "TPE1" or "TOPE" */
    char* album;     /* "TALB" or "TOAL" */
    uint32_t length; /* "TLEN", in milliseconds */
} BasicSongInfo;

/* Results of handling one frame. */
#define ID3_FRAME_OK 0
#define ID3_TAG_ENDS 101          /* the tag ends here: a frame runs past the tag or the file */
#define ID3_FRAME_ENCRYPTED 102   /* skipped */
#define ID3_FRAME_COMPRESSED 103  /* skipped */
#define ID3_NO_FRAME_MEMORY 104   /* the loop stops */
#define ID3_BAD_FRAME_ID 105      /* also the zero padding after the last frame; the loop stops */
#define ID3_NOT_LATIN1 106        /* the field is left as it was */
#define ID3_NO_TEXT_MEMORY 107    /* the field is left as it was */

#define ID3_PARSE_BUFFER_BYTES 32768

extern const char* V2TagId;
extern const char* V2FrameTIT2;
extern const char* V2FrameTPE1;
extern const char* V2FrameTOPE;
extern const char* V2FrameTALB;
extern const char* V2FrameTOAL;
extern const char* V2FrameTLEN;
extern const char* V2FrameTMED;
extern const char* V2FrameTIT1;
extern const char* V2FrameTRCK;

BasicSongInfo* InitBasicSongInfo(BasicSongInfo* info);
void SetBasicSongInfo(BasicSongInfo* info, const char* path);
void ClearBasicSongInfo(BasicSongInfo* info);
void CopyBasicSongInfo(BasicSongInfo* dst, const BasicSongInfo* src);

int V2ItemSize(const unsigned char* bytes);
int ValidID3FrameTag(const char* id);
int LoadTextFrame(char** field, const unsigned char* data, int size);
uint16_t V2HandledFrameTag(BasicSongInfo* info, vx_FILE* file);

#ifdef __cplusplus
}
#endif

#endif

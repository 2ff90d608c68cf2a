/* Song information: the ID3 reader the player module exports for other code on the camera. It
 * fills a BasicSongInfo record (title, artist, album, length) from the ID3v2 tag at the start of
 * an MP3 file (versions 2.2, 2.3 and 2.4) and, for the fields that tag did not give, from an
 * ID3v1 tag at its end. Not reentrant: one caller at a time (the parse buffer is shared). */
#ifndef PLAYER_SONGINFO_ID3_H
#define PLAYER_SONGINFO_ID3_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vx_file vx_FILE; /* the run-time library's open file (platform/vxworks.h) */

/* The record is the caller's; the texts it points to belong to the record. They are ISO-8859-1,
 * whatever the tag's encoding: a character that ISO-8859-1 cannot show is '?'. The frames of
 * version 2.2 tags in brackets. */
typedef struct {
    char* title;     /* "TIT2" ("TT2"), else the ID3v1 title */
    char* artist;    /* "TPE1" or "TOPE" ("TP1" or "TOA"), else the ID3v1 artist */
    char* album;     /* "TALB" or "TOAL" ("TAL" or "TOT"), else the ID3v1 album */
    uint32_t length; /* "TLEN" ("TLE"), in milliseconds */
} BasicSongInfo;

/* Results of handling one frame. */
#define ID3_FRAME_OK 0
#define ID3_TAG_ENDS 101          /* the tag ends here: a frame runs past the tag or the file */
#define ID3_FRAME_ENCRYPTED 102   /* skipped */
#define ID3_FRAME_COMPRESSED 103  /* skipped */
#define ID3_NO_FRAME_MEMORY 104   /* the loop stops */
#define ID3_BAD_FRAME_ID 105      /* also the zero padding after the last frame; the loop stops */
#define ID3_UNKNOWN_ENCODING 106  /* text encoding byte above 3; the field is left as it was */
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
/* A text frame's data (encoding byte 0 ISO-8859-1, 1 UTF-16, 2 UTF-16BE, 3 UTF-8, then the text)
 * into *field as ISO-8859-1; the field's old text is released. */
int LoadTextFrame(char** field, const unsigned char* data, int size);
/* Handles the frame whose header (6 bytes in a version 2.2 tag, else 10) SetBasicSongInfo has
 * just read into the parse buffer. */
uint16_t V2HandledFrameTag(BasicSongInfo* info, vx_FILE* file);

#ifdef __cplusplus
}
#endif

#endif

/* Frame header parsing and the search for the first frame of a stream. The entry points and the
 * header tables are declared in mp3dec.h; this header adds the checks that the stream driver
 * shares with head_info3. */
#ifndef PLAYER_DECODER_MHEAD_H
#define PLAYER_DECODER_MHEAD_H

#include "player/decoder/mp3dec.h"

/* The free-format search looks at no more than this many bytes from the first header. */
enum { MHEAD_SEARCH_WINDOW = 10000 };

#ifdef __cplusplus
/* p[0..1] is a sync pattern: 0xFF and a second byte 0xE0 or above (sync 0xFFF or 0xFFE). */
bool head_sync_at(const unsigned char* p);

/* The 4 bytes at p are a header of the stream whose header is at first: the same sync, id and
 * layer, the same sample rate, an allowed bit rate, and free format exactly when the first is.
 * (Mode, padding and bit rate may change from frame to frame.) */
bool head_same_stream(const unsigned char* p, const unsigned char* first);

/* Is the frame whose header is at p (len and h as head_info gave them; n bytes valid from p)
 * followed by a header of the same stream where its length predicts? 1: yes, or the frame ends the
 * bytes exactly, or an ID3v1 tag follows as their last 128 bytes (both only when at_end says the
 * n bytes are all there is); 0: no; -1: the next header lies beyond the n bytes. */
int head_follows(const unsigned char* p, int n, const frame_header* h, int len, int at_end);
#endif

#endif

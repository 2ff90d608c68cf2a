/* Frame header parsing and the search for the first frame of a stream. The entry points and the
 * header tables are declared in mp3dec.h; this header adds nothing the rest of the decoder needs
 * and exists so that the unit has its header beside it. */
#ifndef PLAYER_DECODER_MHEAD_H
#define PLAYER_DECODER_MHEAD_H

#include "player/decoder/mp3dec.h"

/* The free-format search looks at no more than this many bytes from the first header. */
enum { MHEAD_SEARCH_WINDOW = 10000 };

#endif

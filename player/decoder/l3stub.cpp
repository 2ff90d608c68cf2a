/* Layer III stand-in until the Layer III decoder is part of the build: its initialisation refuses
 * every header, so Layer III streams are not played, and its frame decoder consumes nothing. */
#include "player/decoder/mp3dec.h"

extern "C" {

int L3audio_decode_init(frame_header*, int)
{
    return 0;
}

decode_result L3audio_decode(unsigned char*, short*)
{
    return {0, 0};
}

} /* extern "C" */

/* The host's Layer III Huffman pair loop at the SSE2 level: the loop of uph_ahead.h, compiled for
 * the build's baseline processor.
 * Module code of the player's MPEG audio decoder (host build only). */
#include "player/decoder/host/uph_ahead.h"
#include "player/decoder/host/wing.h"

namespace host_wing {

void pairs_sse2(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast)
{
    uph_ahead::decode_pairs_ahead<false>(xy, pairs, info, wide_lookup(fast));
}

void pairs_escape_sse2(int* xy, int pairs, const huff_table_info* info, const huff_fast_table* fast)
{
    uph_ahead::decode_pairs_ahead<true>(xy, pairs, info, wide_lookup(fast));
}

} // namespace host_wing

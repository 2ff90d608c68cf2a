// Built-in MPEG audio seeds shared by the decoder's fuzz targets: short streams of every layer,
// MPEG version, mode and protection, free format, a tag in front, and the sync tokens.
#ifndef FUZZ_MP3_SEEDS_H
#define FUZZ_MP3_SEEDS_H

#include "fuzz/fuzz_target.h"

namespace fuzz {
void mp3_seeds(std::vector<Bytes>& out);
std::vector<Bytes> mp3_tokens();
} // namespace fuzz

#endif

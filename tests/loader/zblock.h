// Test helper: blocks in the loader's compressed-data format, made with the system's zlib
// (kept out of the test files because zlib's own inflate would clash with the loader's).
#ifndef TESTS_LOADER_ZBLOCK_H
#define TESTS_LOADER_ZBLOCK_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The zlib stream (RFC 1950) of raw at the given level.
Bytes zlib_stream(const Bytes& raw, int level = 9);
// 8, stream, check bytes.
Bytes make_block(const Bytes& stream);
// Sets the check bytes of a block (method byte and stream already in place).
void set_check_bytes(Bytes& block);
// The 16-bit one's complement sum over the block, big-endian words, odd byte padded low.
uint32_t ones_complement_sum(const Bytes& block);
// A zlib stream that asks for a preset dictionary.
Bytes zlib_stream_with_dictionary(const Bytes& raw);
// Decodes a zlib stream of exactly size bytes with an independent decoder; empty on failure.
Bytes zlib_decode(const Bytes& stream, size_t size);
// Reads a PNG as 8-bit RGB.
bool read_png(const std::string& path, int& w, int& h, Bytes& rgb);

#endif

// Blocks in the loader's compressed-data format, made with the system's zlib.
#include "tests/loader/zblock.h"

#include <zlib.h>

// The reference decoder for these tests is stb_image's own zlib decoder, not the system's
// inflate: the test programs carry the loader's inflate, which would take that name's place.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

Bytes zlib_stream(const Bytes& raw, int level) {
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), raw.size(), level) != Z_OK) return {};
    out.resize(size);
    return out;
}

uint32_t ones_complement_sum(const Bytes& b) {
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 1 < b.size(); i += 2) sum += static_cast<uint32_t>(b[i]) << 8 | b[i + 1];
    if (i < b.size()) sum += static_cast<uint32_t>(b[i]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum);
}

void set_check_bytes(Bytes& b) {
    const size_t n = b.size();
    b[n - 2] = b[n - 1] = 0;
    const uint32_t c = 0xFFFF - ones_complement_sum(b);
    if (n % 2 == 0) {
        b[n - 2] = static_cast<unsigned char>(c >> 8);
        b[n - 1] = static_cast<unsigned char>(c);
    } else { // the first check byte is the low byte of one word, the second the high byte of the last
        b[n - 2] = static_cast<unsigned char>(c);
        b[n - 1] = static_cast<unsigned char>(c >> 8);
    }
}

Bytes make_block(const Bytes& stream) {
    Bytes b(stream.size() + 3, 0);
    b[0] = 8;
    for (size_t i = 0; i < stream.size(); ++i) b[1 + i] = stream[i];
    set_check_bytes(b);
    return b;
}

Bytes zlib_stream_with_dictionary(const Bytes& raw) {
    z_stream s{};
    deflateInit(&s, 9);
    static const unsigned char dict[] = "KIVO";
    deflateSetDictionary(&s, dict, 4);
    Bytes out(deflateBound(&s, raw.size()) + 16);
    s.next_in = const_cast<Bytef*>(raw.data());
    s.avail_in = static_cast<uInt>(raw.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes zlib_decode(const Bytes& stream, size_t size) {
    Bytes out(size);
    const int n = stbi_zlib_decode_buffer(reinterpret_cast<char*>(out.data()), static_cast<int>(size),
                                          reinterpret_cast<const char*>(stream.data()),
                                          static_cast<int>(stream.size()));
    if (n != static_cast<int>(size)) return {};
    return out;
}

bool read_png(const std::string& path, int& w, int& h, Bytes& rgb) {
    int channels = 0;
    unsigned char* p = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!p) return false;
    rgb.assign(p, p + static_cast<size_t>(w) * h * 3);
    stbi_image_free(p);
    return true;
}

// Host half of the LCD model: a snapshot to a PNG file, through stb_image_write. The file is an
// output_bottom OutputFile: a regular file is written under a temporary name beside it and
// renamed into place, so a failed write never leaves a half-written file; a device, a FIFO or
// standard output ("-") is written in place and never replaced; a symbolic link is followed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/lcd/lcd.h"
#include "sim/output_bottom.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace sim::lcd {

namespace {
struct Sink {
    FILE* f;
    bool failed;
};
void PutBytes(void* context, void* data, int size) {
    auto* sink = static_cast<Sink*>(context);
    if (size > 0 && std::fwrite(data, 1, std::size_t(size), sink->f) != std::size_t(size)) sink->failed = true;
}
} // namespace

bool write_png(const std::string& path, const Snapshot& snapshot, std::string* error) {
    const Geometry g = geometry(snapshot.layout);
    const std::vector<uint8_t> rgb = to_rgb(snapshot);
    host::OutputFile out;
    std::string e;
    if (!out.open(path, &e)) {
        if (error) *error = e;
        return false;
    }
    Sink sink{out.file(), false};
    if (!stbi_write_png_to_func(PutBytes, &sink, g.png_width, g.png_height, 3, rgb.data(), g.png_width * 3) ||
        sink.failed) {
        int err = errno;
        out.abandon();
        if (error) *error = "cannot write " + path + ": " + (sink.failed ? std::strerror(err) : "PNG encoding failed");
        return false;
    }
    if (!out.commit(&e)) {
        if (error) *error = e;
        return false;
    }
    return true;
}

} // namespace sim::lcd

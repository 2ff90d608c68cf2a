// Host half of the LCD model: a snapshot to a PNG file, through stb_image_write. The picture is
// written to a temporary file beside the target and renamed into place, so a failed write never
// leaves a half-written file.
#include <cstdio>
#include <string>

#include "sim/lcd/lcd.h"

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

bool write_png(const std::string& path, const Snapshot& snapshot, std::string* error) {
    const Geometry g = geometry(snapshot.layout);
    const std::vector<uint8_t> rgb = to_rgb(snapshot);
    const std::string tmp = path + ".part";
    if (!stbi_write_png(tmp.c_str(), g.png_width, g.png_height, 3, rgb.data(), g.png_width * 3)) {
        std::remove(tmp.c_str());
        if (error) *error = path + ": cannot write the PNG file";
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        if (error) *error = path + ": cannot write the PNG file";
        return false;
    }
    return true;
}

} // namespace sim::lcd

// Draws the loader's two splash pictures, the KIVO title card, as PNG source images:
//   splash_draw KODAK.png DCAM.png
// The Kodak picture is 288 x 216 square picture groups; the DCAM picture is drawn at 360 x 240
// square pixels and halved horizontally to 180 x 240 groups, since one DCAM group is two pixels
// wide on that LCD. The PNGs are kept in the repository (loader/assets/) and turned into the
// module's compressed pictures at build time by splash_pack; this program only authors them
// and is deterministic, so running it again gives the same files.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8 0
#include <stb/stb_image_write.h>
#include "../apps/common/version.h"

namespace {

struct Rgb {
    double r, g, b;
};

class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, Rgb{0, 0, 0}) {}
    int width() const { return w_; }
    int height() const { return h_; }
    Rgb& at(int x, int y) { return px_[static_cast<size_t>(y) * w_ + x]; }
    void blend(int x, int y, Rgb c, double a) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        Rgb& p = at(x, y);
        p.r += (c.r - p.r) * a;
        p.g += (c.g - p.g) * a;
        p.b += (c.b - p.b) * a;
    }

private:
    int w_, h_;
    std::vector<Rgb> px_;
};

// A 5 x 7 bitmap font for the letters the title card uses; each row is 5 bits, MSB left.
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
};

const Glyph* glyph(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;
}

int text_width(const char* s, int sx) { return static_cast<int>(strlen(s)) * 6 * sx - sx; }

// Text with cells of sx x sy canvas pixels, top-left at (x, y).
void draw_text(Canvas& cv, const char* s, int x, int y, int sx, int sy, Rgb c) {
    for (; *s; ++s, x += 6 * sx) {
        const Glyph* g = glyph(*s);
        if (!g) continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->rows[row] & (0x10 >> col))
                    for (int dy = 0; dy < sy; ++dy)
                        for (int dx = 0; dx < sx; ++dx) cv.blend(x + col * sx + dx, y + row * sy + dy, c, 1.0);
    }
}

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

uint32_t lcg(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// The title card: a night sky with stars over a sunset horizon, a striped sun, a perspective
// grid floor, the title in large letters and two lines of text, each letter cell scaled by
// title_scale or text_scale canvas pixels.
void draw_card(Canvas& cv, int title_scale, int text_scale) {
    const int w = cv.width(), h = cv.height();
    const int horizon = h * 62 / 100;
    const Rgb sky_top{12, 8, 48}, sky_mid{88, 24, 110}, sky_low{250, 110, 80};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (y < horizon) {
                const double t = static_cast<double>(y) / horizon;
                cv.at(x, y) = t < 0.6 ? mix(sky_top, sky_mid, t / 0.6) : mix(sky_mid, sky_low, (t - 0.6) / 0.4);
            } else {
                const double t = static_cast<double>(y - horizon) / (h - horizon);
                cv.at(x, y) = mix(Rgb{40, 10, 60}, Rgb{8, 4, 24}, t);
            }
        }
    // Stars in the upper sky, brighter ones with a small cross.
    uint32_t seed = 0x4B49564Fu + static_cast<uint32_t>(w);
    for (int i = 0; i < w * h / 300; ++i) {
        const int x = static_cast<int>(lcg(seed) % static_cast<uint32_t>(w));
        const int y = static_cast<int>(lcg(seed) % static_cast<uint32_t>(horizon * 7 / 10));
        const double a = 0.35 + (lcg(seed) % 65) / 100.0;
        const Rgb c = mix(Rgb{255, 255, 255}, Rgb{170, 200, 255}, (lcg(seed) % 100) / 100.0);
        cv.blend(x, y, c, a);
        if (a > 0.9) {
            cv.blend(x - 1, y, c, a * 0.5);
            cv.blend(x + 1, y, c, a * 0.5);
            cv.blend(x, y - 1, c, a * 0.5);
            cv.blend(x, y + 1, c, a * 0.5);
        }
    }
    // The sun: a disc resting on the horizon, yellow to magenta, with dark bands in its lower half.
    const double cx = w / 2.0, cy = horizon - 0.02 * h, rad = h * 0.24;
    for (int y = 0; y < horizon; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - cx), dy = (y + 0.5 - cy);
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d > rad + 1) continue;
            const double edge = std::fmin(1.0, rad + 1 - d);
            const double t = (y - (cy - rad)) / (2 * rad);
            const double band = (y - cy + rad) / rad; // 0 at the top, 1 at the centre line
            if (band > 1.1 && static_cast<int>((y - cy) * 10 / rad) % 2 == 1) continue;
            cv.blend(x, y, mix(Rgb{255, 230, 90}, Rgb{250, 60, 140}, t), edge);
        }
    // Perspective grid on the floor.
    const Rgb grid{255, 70, 200};
    for (int k = 1; k < 12; ++k) {
        const double f = std::pow(k / 12.0, 2.0);
        const int y = horizon + static_cast<int>(f * (h - horizon));
        for (int x = 0; x < w; ++x) cv.blend(x, y, grid, 0.5 + 0.5 * f);
    }
    for (int k = -14; k <= 14; ++k)
        for (int y = horizon; y < h; ++y) {
            const double t = static_cast<double>(y - horizon) / (h - horizon);
            const double x = cx + k * (w / 14.0) * t * 1.6;
            const int xi = static_cast<int>(std::floor(x));
            const double fr = x - xi;
            cv.blend(xi, y, grid, (0.3 + 0.7 * t) * (1 - fr));
            cv.blend(xi + 1, y, grid, (0.3 + 0.7 * t) * fr);
        }
    // The title with a drop shadow, and two lines of text.
    const char* title = "KIVO";
    const int ts = title_scale;
    const int tw = text_width(title, ts);
    const int ty = h * 14 / 100;
    draw_text(cv, title, (w - tw) / 2 + ts / 2 + 1, ty + ts / 2 + 1, ts, ts, Rgb{30, 0, 40});
    draw_text(cv, title, (w - tw) / 2, ty, ts, ts, Rgb{255, 245, 200});
    const char* sub = "ARCADE EMULATOR";
    const int sw = text_width(sub, text_scale);
    draw_text(cv, sub, (w - sw) / 2, ty + 8 * ts, text_scale, text_scale, Rgb{120, 230, 255});
    const char* load = "LOADING...";
    const int lw = text_width(load, text_scale);
    draw_text(cv, load, (w - lw) / 2, h - 12 * text_scale, text_scale, text_scale, Rgb{255, 255, 255});
}

bool write_png(const char* path, Canvas& cv, int halve) {
    const int w = cv.width() / halve, h = cv.height();
    std::vector<unsigned char> out(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb s{0, 0, 0};
            for (int k = 0; k < halve; ++k) {
                const Rgb& p = cv.at(x * halve + k, y);
                s.r += p.r;
                s.g += p.g;
                s.b += p.b;
            }
            const double v[3] = {s.r / halve, s.g / halve, s.b / halve};
            for (int c = 0; c < 3; ++c) {
                const double q = std::fmin(255.0, std::fmax(0.0, std::floor(v[c] + 0.5)));
                out[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<unsigned char>(q);
            }
        }
    return stbi_write_png(path, w, h, 3, out.data(), w * 3) != 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        print_version("splash_draw");
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printf("usage: splash_draw KODAK.png DCAM.png\nDraws the loader's two splash pictures into the two PNG files.\n");
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: splash_draw KODAK.png DCAM.png\n");
        return 2;
    }
    Canvas kodak(288, 216);
    draw_card(kodak, 10, 2);
    Canvas dcam(360, 240);
    draw_card(dcam, 12, 2);
    if (!write_png(argv[1], kodak, 1) || !write_png(argv[2], dcam, 2)) {
        fprintf(stderr, "splash_draw: cannot write the pictures\n");
        return 1;
    }
    return 0;
}

// The simulated LCD's documented pixel interpretation, for the tests' expected pictures.
#include "tests/loader/lcd_render.h"

#include <cmath>

namespace {
// Halves round up before the limits apply, so the cast to a byte sees only a whole number between
// lo and hi.
unsigned char clamp_round(double v, double lo, double hi) {
    return static_cast<unsigned char>(std::fmin(hi, std::fmax(lo, std::floor(v + 0.5))));
}
} // namespace

Bytes picture_groups(const Bytes& rgb) {
    Bytes out(rgb.size());
    // One or two bytes left over after the last whole pixel are not converted; their places in the
    // result stay 0.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const double r = rgb[i] / 255.0, g = rgb[i + 1] / 255.0, b = rgb[i + 2] / 255.0;
        // The weights of each chroma line sum to zero, so any grey gives 128 for Cb and Cr; white
        // gives Y = 16 + 219 = 235.
        out[i] = clamp_round(128 - 37.797 * r - 74.203 * g + 112.0 * b, 16, 240);
        out[i + 1] = clamp_round(16 + 65.481 * r + 128.553 * g + 24.966 * b, 16, 235);
        out[i + 2] = clamp_round(128 + 112.0 * r - 93.786 * g - 18.214 * b, 16, 240);
    }
    return out;
}

// The documented coefficients in 16.16 fixed point, each rounded to the nearest 1/65536, and the
// sum rounded half up: the LCD computes its colours in integers.
void ycbcr_to_rgb(int y, int cb, int cr, unsigned char out[3]) {
    auto q = [](double coefficient) { return static_cast<int64_t>(std::llround(coefficient * 65536)); };
    const int64_t l = q(1.164) * (y - 16), d = cb - 128, e = cr - 128;
    const int64_t v[3] = {l + q(1.596) * e, l - q(0.392) * d - q(0.813) * e, l + q(2.017) * d};
    for (int i = 0; i < 3; ++i) {
        // Division truncates toward zero, so a negative remainder takes one more off. For y = 0
        // and neutral chroma, v is -1220544: the quotient is -18, the floor -19, and the clamp
        // below makes it 0.
        const int64_t x = (v[i] + 32768) / 65536 - ((v[i] + 32768) % 65536 < 0 ? 1 : 0); // floor
        out[i] = static_cast<unsigned char>(x < 0 ? 0 : x > 255 ? 255 : x);
    }
}

// The frame must hold rows * groups * 4 bytes, 248832 for Kodak and 172800 for DCAM; its size is
// not checked.
Image render_frame(const Bytes& frame, Lcd lcd) {
    const int rows = lcd == Lcd::Kodak ? 216 : 240;
    const int groups = lcd == Lcd::Kodak ? 288 : 180;
    const int block_h = lcd == Lcd::Kodak ? 2 : 1;
    Image img;
    img.w = groups * 2;
    img.h = rows * block_h;
    img.rgb.assign(static_cast<size_t>(img.w) * img.h * 3, 0);
    for (int r = 0; r < rows; ++r)
        for (int g = 0; g < groups; ++g) {
            const unsigned char* q = &frame[(static_cast<size_t>(r) * groups + g) * 4];
            int y[2], cb, cr;
            if (lcd == Lcd::Kodak) { // Cb Y0 Cr Y1
                cb = q[0], y[0] = q[1], cr = q[2], y[1] = q[3];
            } else { // Y0 Cr Y1 Cb
                y[0] = q[0], cr = q[1], y[1] = q[2], cb = q[3];
            }
            for (int k = 0; k < 2; ++k) {
                unsigned char px[3];
                // Both pixels of a group share one Cb and Cr and differ only in luma.
                ycbcr_to_rgb(y[k], cb, cr, px);
                // A Kodak row is written twice, which turns 216 frame rows into 432 picture rows.
                for (int dy = 0; dy < block_h; ++dy) {
                    unsigned char* o = &img.rgb[((static_cast<size_t>(r) * block_h + dy) * img.w + g * 2 + k) * 3];
                    o[0] = px[0], o[1] = px[1], o[2] = px[2];
                }
            }
        }
    return img;
}

Bytes frame_from_groups(const Bytes& groups, Lcd lcd) {
    // Three bytes become four because the luma is stored twice, giving both pixels of a group the
    // same colour; an incomplete last group is dropped.
    Bytes frame(groups.size() / 3 * 4);
    for (size_t g = 0; g < groups.size() / 3; ++g) {
        const unsigned char b0 = groups[3 * g], b1 = groups[3 * g + 1], b2 = groups[3 * g + 2];
        unsigned char* o = &frame[4 * g];
        if (lcd == Lcd::Kodak) {
            o[0] = b0, o[1] = b1, o[2] = b2, o[3] = b1;
        } else {
            o[0] = b1, o[1] = b2, o[2] = b1, o[3] = b0;
        }
    }
    return frame;
}

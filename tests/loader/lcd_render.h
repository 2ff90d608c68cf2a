// Test helper: the simulated LCD's documented pixel interpretation, written out independently
// of the LCD model, and the forward conversion of a source picture into picture groups.
//  - A picture group is (Cb, Y, Cr), ITU-R BT.601 studio range.
//  - Kodak frame: 216 rows x 288 groups of (Cb, Y0, Cr, Y1); PNG 576 x 432, a group a 2 x 2 block.
//  - DCAM frame: 240 rows x 180 groups of (Y0, Cr, Y1, Cb); PNG 360 x 240, a group a 2 x 1 block.
#ifndef TESTS_LOADER_LCD_RENDER_H
#define TESTS_LOADER_LCD_RENDER_H

#include "tests/loader/zblock.h"

struct Image {
    int w = 0, h = 0;
    Bytes rgb;
};

enum class Lcd { Kodak, Dcam };

// RGB source picture (one pixel a group) -> picture groups (Cb, Y, Cr).
Bytes picture_groups(const Bytes& rgb);
// One colour of the LCD: BT.601 studio-range YCbCr -> RGB, rounded and clamped.
void ycbcr_to_rgb(int y, int cb, int cr, unsigned char out[3]);
// The PNG the LCD shows for a frame of the given layout.
Image render_frame(const Bytes& frame, Lcd lcd);
// The frame the loader builds from picture groups: (b0, b1, b2) -> Kodak (b0, b1, b2, b1),
// DCAM (b1, b2, b1, b0).
Bytes frame_from_groups(const Bytes& groups, Lcd lcd);

#endif

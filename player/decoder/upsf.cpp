/* Layer III scale factors. Each value is read with the bit reader at the length its group
 * gives (a length of 0 reads nothing and gives 0).
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/upsf.h"

extern "C" {

/* ISO/IEC 11172-3, scalefac_compress -> (slen1, slen2). */
const int slen_table[16][2] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
    {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3},
};

/* ISO/IEC 13818-3, number of scale-factor bands per group. */
const int nr_table[6][3][4] = {
    {{6, 5, 5, 5}, {3, 3, 3, 3}, {6, 3, 3, 3}},
    {{6, 5, 7, 3}, {3, 3, 4, 2}, {6, 3, 4, 2}},
    {{11, 10, 0, 0}, {6, 6, 0, 0}, {6, 3, 6, 0}},
    {{7, 7, 7, 0}, {4, 4, 4, 0}, {6, 5, 4, 0}},
    {{6, 6, 6, 3}, {4, 3, 3, 2}, {6, 4, 3, 2}},
    {{8, 8, 5, 0}, {5, 4, 3, 0}, {6, 6, 3, 0}},
};


// The bitstream interleaves the windows: all three values of one band come before the next band,
// so the band loop must stay outermost. The range is half-open, and from == to reads nothing.
static void read_short(local_bits& r, scale_factors* s, int from, int to, int slen) {
    for (int band = from; band < to; band++)
        for (int w = 0; w < 3; w++) s->short_sf[w][band] = r.get<true>(slen);
}

// scfsi matters only for non-short blocks of granule 1; a short block reads all its values anew in
// either granule.
void unpack_sf_sub_MPEG1(scale_factors* s, granule_info* gi, int scfsi, int gr) {
    /* Four bits in MPEG-1 side information; a wider value (an MPEG-2 frame met by this
     * reader) keeps its low four bits instead of reading past the table. */
    const int slen1 = slen_table[gi->scalefac_compress & 15][0];
    const int slen2 = slen_table[gi->scalefac_compress & 15][1];
    local_bits r;
    if (gi->block_type == 2) {
        if (gi->mixed_block_flag) {
            // A mixed block takes 8 long bands plus short bands 3 to 5, 8 + 3 * 3 = 17 values at
            // slen1, against 18 for a purely short one.
            for (int band = 0; band < 8; band++) s->long_sf[band] = r.get<true>(slen1);
            read_short(r, s, 3, 6, slen1);
        } else {
            read_short(r, s, 0, 6, slen1);
        }
        read_short(r, s, 6, 12, slen2);
        r.done();
        return;
    }
    if (gr == 0) {
        for (int band = 0; band < 11; band++) s->long_sf[band] = r.get<true>(slen1);
        for (int band = 11; band < 21; band++) s->long_sf[band] = r.get<true>(slen2);
        r.done();
        return;
    }
    /* Granule 1 may reuse granule 0's values group by group. */
    const scale_factors* g0 = s;
    // Two entries back lies the same channel in granule 0, which must already be unpacked. For any
    // other s, g0 stays s and a copied group simply keeps its values.
    if (s == &sf[1][0] || s == &sf[1][1]) g0 = s - 2;
    static const int group_start[5] = {0, 6, 11, 16, 21};
    for (int g = 0; g < 4; g++) {
        const int slen = g < 2 ? slen1 : slen2;
        // The highest of the four bits belongs to group 0. With scfsi 10 (binary 1010), bands 0-5
        // and 11-15 are copied and use no bits, while 6-10 are read at slen1 and 16-20 at slen2.
        if (scfsi & (8 >> g)) {
            for (int band = group_start[g]; band < group_start[g + 1]; band++) s->long_sf[band] = g0->long_sf[band];
        } else {
            for (int band = group_start[g]; band < group_start[g + 1]; band++) s->long_sf[band] = r.get<true>(slen);
        }
    }
    r.done();
}

// The value range of scalefac_compress selects both the four lengths and the nr_table row. isi is
// written only for is_right; preflag is set on every call.
void unpack_sf_sub_MPEG2(scale_factors* s, granule_info* gi, int is_right, int* isi) {
    const int c = gi->scalefac_compress;
    int slen[4] = {0, 0, 0, 0};
    int row;
    int intensity_scale = 0;
    if (!is_right) {
        if (c < 400) {
            // Mixed-radix digits: c = 283 gives 17 / 5 = 3, 17 % 5 = 2, then 2 and 3.
            slen[0] = (c >> 4) / 5;
            slen[1] = (c >> 4) % 5;
            slen[2] = (c >> 2) & 3;
            slen[3] = c & 3;
            row = 0;
        } else if (c < 500) {
            const int d = c - 400;
            slen[0] = (d >> 2) / 5;
            slen[1] = (d >> 2) % 5;
            slen[2] = d & 3;
            row = 1;
        } else {
            const int d = c - 500;
            slen[0] = d / 3;
            slen[1] = d % 3;
            if (gi->mixed_block_flag == 1) {
                // The mixed layout splits the first length's bands into 6 long and 3 short ones,
                // so groups 0 and 1 share d / 3 and the second length moves to group 2.
                slen[1] = d / 3;
                slen[2] = d % 3;
            }
            row = 2;
        }
    } else {
        intensity_scale = c & 1;
        const int e = c >> 1;
        if (e < 180) {
            // For e = 100 the lengths are 2, 28 / 6 = 4 and 100 % 6 = 4.
            slen[0] = e / 36;
            slen[1] = (e % 36) / 6;
            slen[2] = e % 6;
            row = 3;
        } else if (e < 244) {
            const int f = e - 180;
            slen[0] = f >> 4;
            slen[1] = (f >> 2) & 3;
            slen[2] = f & 3;
            row = 4;
        } else {
            const int f = e - 244;
            slen[0] = f / 3;
            slen[1] = f % 3;
            row = 5;
        }
    }
    const int kind = gi->block_type != 2 ? 0 : 1 + (gi->mixed_block_flag & 1);
    const int* nr = nr_table[row][kind];
    if (is_right) {
        isi[0] = nr[0];
        isi[1] = nr[1];
        isi[2] = nr[2];
        isi[3] = slen[0];
        isi[4] = slen[1];
        isi[5] = slen[2];
        isi[6] = intensity_scale;
    }
    gi->preflag = row == 2 ? 1 : 0;

    local_bits r;
    if (kind == 2) {
        for (int band = 0; band < 6; band++) s->long_sf[band] = r.get<true>(slen[0]);
        // Short bands resume at 3 after the 6 long ones; in every row groups 1 to 3 add up to 9,
        // ending at band 12.
        int band = 3;
        for (int g = 1; g < 4; g++) {
            read_short(r, s, band, band + nr[g], slen[g]);
            band += nr[g];
        }
    } else if (kind == 1) {
        int band = 0;
        for (int g = 0; g < 4; g++) {
            read_short(r, s, band, band + nr[g], slen[g]);
            band += nr[g];
        }
    } else {
        int band = 0;
        for (int g = 0; g < 4; g++)
            for (int k = 0; k < nr[g]; k++) s->long_sf[band++] = r.get<true>(slen[g]);
    }
    r.done();
}

} /* extern "C" */

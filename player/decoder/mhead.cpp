/* Frame header parsing: the 4-byte MPEG audio header into a frame_header, the frame length in
 * bytes (without the padding slot), the bit rate, and the search for the first sync pattern behind
 * leading bytes. Free-format streams (bit-rate index 0) get their length by finding the next header
 * with the same first two bytes and checking the chain of frames it predicts.
 * Used once per file by the playback task and by the stream driver. */
#include "player/decoder/mhead.h"

extern "C" {

/* Bit rates in kbit/s by bit-rate index, [id][index]: row 0 MPEG-2 (and 2.5), row 1 MPEG-1
 * (ISO/IEC 11172-3 2.4.2.3 and ISO/IEC 13818-3 2.4.2.3). Index 15 is forbidden and holds 0. */
const int mp_br_tableL1[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}};
const int mp_br_table[2][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}};
const int mp_br_tableL3[2][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
/* Sample rate / 50 (so 882 is 44100 Hz); the reserved index 3 holds -999. */
const int mp_sr20_table[2][4] = {{441, 480, 320, -999}, {882, 960, 640, -999}};
/* Sample rate in hertz; the reserved index 3 holds 1. */
const int sr_table[2][4] = {{22050, 24000, 16000, 1}, {44100, 48000, 32000, 1}};

} /* extern "C" */

namespace {

/* First i in [start, limit) where the bytes i, i+1 repeat the first header's two bytes; 0 if none. */
int sync_scan(const unsigned char* buf, int limit, int start)
{
    for (int i = start; i < limit; i++) {
        if (buf[i] == buf[0] && buf[i + 1] == buf[1]) {
            return i;
        }
    }
    return 0;
}

/* Walks the chain of frames that a length of `size` predicts; the count of matching headers, or
 * minus the count matched before the first mismatch. */
int sync_test(const unsigned char* buf, int limit, int size, int slot)
{
    int p = size + slot * ((buf[2] >> 1) & 1);
    if (p > limit) {
        return 0;
    }
    int count = 0;
    while (p <= limit) {
        if (buf[p] != buf[0] || buf[p + 1] != buf[1]) {
            return -count;
        }
        p += size + slot * ((buf[p + 2] >> 1) & 1);
        count++;
    }
    return count;
}

/* Free format: the frame length (without padding) from the distance to the next header. n >= 4. */
int find_sync(const unsigned char* buf, int n)
{
    int limit = n - 3;
    int slot = (((buf[1] >> 1) & 3) == 3) ? 4 : 1;
    int first_pad = (buf[2] >> 1) & 1;
    int start = 24;
    for (;;) {
        int pos = (start < limit) ? sync_scan(buf, limit, start) : 0;
        start = pos + 1;
        int size = pos - slot * first_pad;
        if (size <= 0) {
            return 0;
        }
        if (sync_test(buf, limit, size, slot) > 0) {
            return size;
        }
        if (start > 1999) {
            return 0;
        }
    }
}

} /* namespace */

extern "C" {

int head_info(unsigned char* buf, unsigned int n, frame_header* h)
{
    h->sync_kind = 0;
    if (n > MHEAD_SEARCH_WINDOW) {
        n = MHEAD_SEARCH_WINDOW;
    }
    /* A header is four bytes; fewer than that is no header (nothing past them is read). */
    if (n < 4) {
        return 0;
    }
    if (buf[0] != 0xFF) {
        return 0;
    }
    int high = buf[1] >> 4;
    if (high == 0xF) {
        h->sync_kind = 1;
    } else if (high == 0xE) {
        h->sync_kind = 2;
    } else {
        return 0;
    }
    h->id = (buf[1] >> 3) & 1;
    h->layer_code = (buf[1] >> 1) & 3;
    h->protection_bit = buf[1] & 1;
    h->bitrate_index = buf[2] >> 4;
    h->samplerate_index = (buf[2] >> 2) & 3;
    h->padding = (buf[2] >> 1) & 1;
    h->private_bit = buf[2] & 1;
    h->mode = buf[3] >> 6;
    h->mode_extension = (buf[3] >> 4) & 3;
    h->copy_flag = (buf[3] >> 3) & 1;
    h->home_flag = (buf[3] >> 2) & 1;
    h->emphasis = buf[3] & 3;

    /* Headers no stream can have: the reserved layer, the forbidden bit rate, the reserved sample
     * rate, and the MPEG-2.5 sync with the reserved version bit or with Layer I or II (the lower
     * rates exist for Layer III only). The record stays filled. */
    if (h->layer_code == 0 || h->bitrate_index == 15 || h->samplerate_index == 3 ||
        (h->sync_kind == 2 && (h->id == 1 || h->layer_code != 1))) {
        return 0;
    }
    if (h->bitrate_index == 0) {
        return find_sync(buf, (int)n);
    }
    int sr20 = mp_sr20_table[h->id][h->samplerate_index];
    int bri = h->bitrate_index;
    switch (h->layer_code) {
    case 3: /* Layer I: 384 samples of 4-byte slots, 12 x bit rate / sample rate slots */
        return 4 * (240 * mp_br_tableL1[h->id][bri] / sr20);
    case 2: /* Layer II: 1152 samples, 144 x bit rate / sample rate bytes */
        return 2880 * mp_br_table[h->id][bri] / sr20;
    default: /* Layer III: 1152 samples (MPEG-1, MPEG-2.5 at its halved rates) or 576 (MPEG-2) */
        if (h->id == 1 || h->sync_kind == 2) {
            return 2880 * mp_br_tableL3[h->id][bri] / sr20;
        }
        return 1440 * mp_br_tableL3[h->id][bri] / sr20;
    }
}

int head_info2(unsigned char* buf, unsigned int n, frame_header* h, int* br)
{
    *br = 0;
    int len = head_info(buf, n, h);
    if (len == 0) {
        return 0;
    }
    int sr20 = mp_sr20_table[h->id][h->samplerate_index];
    int bri = h->bitrate_index;
    if (bri > 0) {
        if (h->layer_code == 3) {
            *br = 1000 * mp_br_tableL1[h->id][bri];
        } else if (h->layer_code == 2) {
            *br = 1000 * mp_br_table[h->id][bri];
        } else {
            *br = 1000 * mp_br_tableL3[h->id][bri];
        }
    } else {
        /* Free format: the rate back from the measured length. The product can pass 2^31 for long
         * frames (9996 x 960 x 1000), so it is formed in 64 bits; the quotient always fits. */
        long long num = (long long)len * sr20;
        if (h->layer_code == 3) {
            *br = (int)(num * 1000 / 960);
        } else if (h->layer_code == 2 || h->id == 1) {
            *br = (int)(num * 1000 / 2880);
        } else if (h->sync_kind & 1) {
            *br = (int)(num * 1000 / 1440);
        } else {
            *br = (int)(num * 500 / 1440);
        }
    }
    return len;
}

int head_info3(unsigned char* buf, unsigned int n, frame_header* h, int* br, int* skip)
{
    /* Every candidate must be a possible header followed by another header of the same stream
     * where its length predicts (or end the bytes exactly): a lone sync pair in leading junk is
     * passed over, and so is an impossible header. */
    for (unsigned int i = 0; i + 1 < n; i++) {
        if (!head_sync_at(buf + i)) {
            continue;
        }
        int rate = 0;
        int len = head_info2(buf + i, n - i, h, &rate);
        if (len > 0 && head_follows(buf + i, (int)(n - i), h, len, 1) == 1) {
            *skip = (int)i;
            *br = rate;
            return len;
        }
    }
    return 0;
}

} /* extern "C" */

bool head_sync_at(const unsigned char* p)
{
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0;
}

bool head_same_stream(const unsigned char* p, const unsigned char* first)
{
    int bri = p[2] >> 4;
    return p[0] == 0xFF && (p[1] & 0xFE) == (first[1] & 0xFE) && (p[2] & 0x0C) == (first[2] & 0x0C) &&
           bri != 15 && (bri == 0) == ((first[2] >> 4) == 0);
}

int head_follows(const unsigned char* p, int n, const frame_header* h, int len, int at_end)
{
    int next = len + h->padding * (h->layer_code == 3 ? 4 : 1);
    if (next + 4 <= n) {
        if (head_same_stream(p + next, p)) {
            return 1;
        }
        /* the last frame, with an ID3v1 tag behind it */
        return at_end && n - next == 128 && p[next] == 'T' && p[next + 1] == 'A' && p[next + 2] == 'G';
    }
    if (!at_end) {
        return -1;
    }
    return next == n;
}

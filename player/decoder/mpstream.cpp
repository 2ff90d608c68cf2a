/* The stream driver: buffer refill, the search for the first frame (behind ID3v2 tags and junk),
 * the decoder's initialisation, one frame per step and the search for the next header after a
 * frame that the decoder refuses. Works on the caller's buffer and counters; allocates nothing. */
#include "player/decoder/mpstream.h"
#include "platform/vxworks.h" /* memmove, memset */

namespace {

unsigned char* cur(mpstream* s)
{
    return *s->bufptr;
}

void advance(mpstream* s, int n)
{
    *s->bufptr += n;
    *s->bufbytes -= n;
}

/* Size of an ID3v2 tag at p (header, body and footer), or 0 when p holds no tag header. */
unsigned int id3v2_size(const unsigned char* p, int n)
{
    if (n < 10 || p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF) {
        return 0;
    }
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80) {
        return 0;
    }
    unsigned int body = ((unsigned)p[6] << 21) | ((unsigned)p[7] << 14) | ((unsigned)p[8] << 7) | p[9];
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

bool is_sync(const unsigned char* p)
{
    return p[0] == 0xFF && ((p[1] & 0xF0) == 0xF0 || (p[1] & 0xF0) == 0xE0);
}

/* Distance from a header to the next one: its length plus the padding slot. */
int frame_step(const frame_header* h, int len)
{
    return len + h->padding * (h->layer_code == 3 ? 4 : 1);
}

/* A header at p[0..1] with the same sync, id and layer as q[0..1]. */
bool same_kind(const unsigned char* p, const unsigned char* q)
{
    return p[0] == 0xFF && (p[1] & 0xFE) == (q[1] & 0xFE);
}

/* Is a header at offset i of the n bytes at buf, of length len, followed by a second one? */
bool confirmed(const unsigned char* buf, int n, int i, const frame_header* h, int len, bool end_ok)
{
    int next = i + frame_step(h, len);
    if (next + 1 < n) {
        return same_kind(buf + next, buf + i);
    }
    return end_ok && next == n; /* the frame ends the file exactly */
}

} /* namespace */

extern "C" {

void mpstream_init(mpstream* s, unsigned char** buffer, unsigned char** bufptr, int* bufbytes,
                   int buffer_size, mpstream_read_fn reader, void* read_ctx)
{
    memset(s, 0, sizeof *s);
    s->buffer = buffer;
    s->bufptr = bufptr;
    s->bufbytes = bufbytes;
    s->buffer_size = buffer_size;
    s->reader = reader;
    s->read_ctx = read_ctx;
}

int mpstream_fill(mpstream* s)
{
    if (*s->bufbytes < 0) {
        *s->bufbytes = 0;
    }
    if (*s->bufbytes >= MPSTREAM_REFILL_BELOW) {
        return 0;
    }
    memmove(*s->buffer, *s->bufptr, (size_t)*s->bufbytes);
    *s->bufptr = *s->buffer;
    int room = s->buffer_size - *s->bufbytes;
    int got = s->reader(s->read_ctx, *s->buffer + *s->bufbytes, room);
    if (got < 0) {
        return -1;
    }
    if (got > room) {
        got = room;
    }
    if (got < room) {
        s->at_eof = 1; /* a short read: the file has no more bytes for now */
    }
    *s->bufbytes += got;
    int tail = s->buffer_size - *s->bufbytes;
    memset(*s->buffer + *s->bufbytes, 0, (size_t)(tail < 8 ? tail : 8));
    return got;
}

int mpstream_start(mpstream* s)
{
    if (mpstream_fill(s) < 0) {
        return -1;
    }
    /* ID3v2 tags, one after another, dropped by their declared sizes. */
    for (;;) {
        unsigned int tag = id3v2_size(cur(s), *s->bufbytes);
        if (tag == 0) {
            break;
        }
        while (tag > (unsigned)*s->bufbytes) {
            tag -= (unsigned)*s->bufbytes;
            s->skipped_bytes += (unsigned)*s->bufbytes;
            advance(s, *s->bufbytes);
            int got = mpstream_fill(s);
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                return 0; /* the file ends inside the tag */
            }
        }
        advance(s, (int)tag);
        s->skipped_bytes += tag;
        if (mpstream_fill(s) < 0) {
            return -1;
        }
    }

    unsigned char* buf = cur(s);
    int n = *s->bufbytes;
    frame_header h;
    int br = 0;
    int skip = 0;
    int len = head_info3(buf, (unsigned)n, &h, &br, &skip);
    int at = -1;
    if (len > 0 && audio_decode_init(&h, len)) {
        at = skip;
    } else {
        /* Later candidates, each confirmed by the header that follows it. */
        for (int i = skip + 1; i + 1 < n; i++) {
            if (!is_sync(buf + i)) {
                continue;
            }
            len = head_info2(buf + i, (unsigned)(n - i), &h, &br);
            if (len > 0 && confirmed(buf, n, i, &h, len, s->at_eof != 0) && audio_decode_init(&h, len)) {
                at = i;
                break;
            }
        }
    }
    if (at < 0) {
        return 0;
    }
    advance(s, at);
    s->skipped_bytes += (unsigned)at;
    for (int i = 0; i < 4; i++) {
        s->first_header[i] = cur(s)[i];
    }
    s->header = h;
    s->bitrate = br;
    s->first_frame_bytes = len;
    audio_decode_info(&s->info);
    int sr = sr_table[h.id][h.samplerate_index];
    if (h.sync_kind == 2) {
        sr >>= 1; /* MPEG-2.5: half the MPEG-2 rates */
    }
    s->out_rate = sr >> 2;
    return len;
}

int mpstream_step(mpstream* s, short* pcm, decode_result* r)
{
    r->in_bytes = 0;
    r->out_bytes = 0;
    if (mpstream_fill(s) < 0) {
        return MPSTREAM_ERROR;
    }
    if (s->first_frame_bytes <= 0 || *s->bufbytes < s->first_frame_bytes) {
        return MPSTREAM_END;
    }
    /* The frame's reading window (frame, padding, slack) must lie inside the buffer. */
    if ((int)(cur(s) - *s->buffer) + s->first_frame_bytes + 8 > s->buffer_size) {
        memmove(*s->buffer, *s->bufptr, (size_t)*s->bufbytes);
        *s->bufptr = *s->buffer;
    }
    /* A frame of another stream (sync, id, layer or sample rate not the first frame's, a
     * forbidden bit rate, free format in a stream of table rates or a table rate in a free-format
     * stream) is refused here: the decoder would take it as one of this stream's, and a Layer III
     * frame of the other kind would leave it a frame length that is not the stream's. */
    const unsigned char* p = cur(s);
    bool ours = p[0] == 0xFF && (p[1] & 0xFE) == (s->first_header[1] & 0xFE) &&
                (p[2] & 0x0C) == (s->first_header[2] & 0x0C) && (p[2] & 0xF0) != 0xF0 &&
                ((p[2] & 0xF0) == 0) == ((s->first_header[2] & 0xF0) == 0);
    if (ours && s->header.layer_code == 1 && (p[2] & 0xF0) != 0) {
        /* A Layer III frame is as long as its own header says, which may be longer than the
         * first frame. At the end of the file the bytes it lacks are not the file's (the buffer
         * holds older bytes there): a last frame cut short ends the file undecoded. (Only its
         * padding slot may come from the cleared bytes behind the data, as with the first
         * frame's length.) */
        frame_header fh;
        int len = head_info((unsigned char*)p, 4, &fh);
        if (len > *s->bufbytes) {
            return MPSTREAM_END;
        }
    }
    if (ours) {
        *r = audio_decode(cur(s), pcm);
    }
    if (ours && r->in_bytes > 0) {
        advance(s, r->in_bytes);
        s->frames++;
        return MPSTREAM_FRAME;
    }
    r->in_bytes = 0;
    r->out_bytes = 0;
    /* Refused: drop bytes up to the next header of this stream, confirmed by the one after it. */
    s->resyncs++;
    unsigned char* buf = cur(s);
    int n = *s->bufbytes;
    const unsigned char* first = s->first_header;
    int drop = n > 3 ? n - 3 : 1; /* keep a header that a refill may complete */
    for (int i = 1; i + 3 < n; i++) {
        if (!same_kind(buf + i, first) || (buf[i + 2] & 0x0C) != (first[2] & 0x0C)) {
            continue;
        }
        frame_header h;
        int len = head_info(buf + i, (unsigned)(n - i), &h);
        if (len > 0 && confirmed(buf, n, i, &h, len, s->at_eof != 0)) {
            drop = i;
            break;
        }
    }
    advance(s, drop);
    s->resync_bytes += (unsigned)drop;
    return MPSTREAM_SKIPPED;
}

} /* extern "C" */

/* The stream driver: buffer refill, the search for the first frame (behind ID3v2 tags and junk),
 * the decoder's initialisation, one frame per step and the search for the next header after a
 * frame that the decoder refuses. Works on the caller's buffer and counters; allocates nothing. */
#include "player/decoder/mpstream.h"
#include "player/decoder/mhead.h"
#include "platform/vxworks.h" /* memmove, memset */

/* The playback engine's exported constants that belong to the stream (MP3Task.h declares them
 * too): the refill threshold, and the samples of an MPEG-1 frame by the header's layer code
 * (0 reserved, 1 Layer III, 2 Layer II, 3 Layer I). */
extern "C" {
const int kbs_trigger = 2500;
const int frame_samples_by_layer[4] = {1, 1152, 1152, 384};
}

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

/* Moves the unconsumed bytes to the start of the buffer and reads as many as fit: the count read,
 * or -1. After a short read the file has no more bytes for now; the search's refill (stop_at_eof)
 * then reads no further, the playback refill asks again. Eight zero bytes follow the data where
 * there is room, so that a bit reader running past it reads zeros. */
int read_more(mpstream* s, int stop_at_eof)
{
    if (*s->bufbytes < 0) {
        *s->bufbytes = 0;
    }
    memmove(*s->buffer, *s->bufptr, (size_t)*s->bufbytes);
    *s->bufptr = *s->buffer;
    int room = s->buffer_size - *s->bufbytes;
    if (room <= 0 || (stop_at_eof && s->at_eof)) {
        return 0;
    }
    int got = s->reader(s->read_ctx, *s->buffer + *s->bufbytes, room);
    if (got < 0) {
        return -1;
    }
    if (got > room) {
        got = room;
    }
    if (got < room) {
        s->at_eof = 1;
    }
    *s->bufbytes += got;
    int tail = s->buffer_size - *s->bufbytes;
    memset(*s->buffer + *s->bufbytes, 0, (size_t)(tail < 8 ? tail : 8));
    return got;
}

/* The refill of the search, which must see as far as the buffer allows. */
int top_up(mpstream* s) { return read_more(s, 1); }

unsigned int le32(const unsigned char* p)
{
    return (unsigned)p[0] | ((unsigned)p[1] << 8) | ((unsigned)p[2] << 16) | ((unsigned)p[3] << 24);
}

/* A RIFF WAVE file: the offset of its data chunk's contents when the format is MPEG audio (format
 * tags 0x50 and 0x55) or no format chunk lies in the n bytes before it; -1 for any other format
 * (PCM and the rest: nothing to play); 0 when p holds no RIFF WAVE header. */
int riff_wave_data(const unsigned char* p, int n)
{
    if (n < 12 || le32(p) != 0x46464952u /* "RIFF" */ || le32(p + 8) != 0x45564157u /* "WAVE" */) {
        return 0;
    }
    unsigned int at = 12;
    while (at + 8 <= (unsigned)n) {
        unsigned int id = le32(p + at);
        unsigned int size = le32(p + at + 4);
        if (id == 0x20746d66u /* "fmt " */ && at + 10 <= (unsigned)n) {
            unsigned int tag = (unsigned)p[at + 8] | ((unsigned)p[at + 9] << 8);
            if (tag != 0x50 && tag != 0x55) {
                return -1;
            }
        }
        if (id == 0x61746164u /* "data" */) {
            return (int)(at + 8);
        }
        if (size > (unsigned)n) {
            break;
        }
        at += 8 + size + (size & 1);
    }
    return 0; /* the search finds the stream */
}

/* The search for the first frame, from the driver's position on: a possible header followed by a
 * header of the same stream (or ending the file exactly) that the decoder accepts. Bytes before it
 * are dropped, the buffer refilled as the search goes; at most MPSTREAM_SEARCH_LIMIT bytes. The
 * first frame's length, 0 when there is none, -1 on a read error. */
int find_first_frame(mpstream* s, frame_header* h, int* br)
{
    unsigned int searched = 0;
    if (top_up(s) < 0) {
        return -1;
    }
    for (;;) {
        unsigned char* buf = cur(s);
        int n = *s->bufbytes;
        int drop = n > 3 ? n - 3 : 0; /* keep bytes that may begin a header */
        bool refill = false;
        bool lone = false; /* a frame at the very start of the data, with no header behind it */
        for (int i = 0; i + 3 < n; i++) {
            if (!head_sync_at(buf + i)) {
                continue;
            }
            int len = head_info2(buf + i, (unsigned)(n - i), h, br);
            int follows = 0;
            if (len > 0) {
                follows = head_follows(buf + i, n - i, h, len, s->at_eof);
            } else if (h->sync_kind != 0 && h->bitrate_index == 0 && !s->at_eof &&
                       n - i < MHEAD_SEARCH_WINDOW && i > 0) {
                follows = -1; /* free format: its length needs more of the file */
            }
            if (follows < 0 && i > 0) {
                /* The header that would confirm this one is not in the buffer yet. */
                drop = i;
                refill = true;
                break;
            }
            if (follows == 1 && audio_decode_init(h, len)) {
                advance(s, i);
                s->skipped_bytes += (unsigned)i;
                return len;
            }
            if (i == 0 && searched == 0 && follows == 0 && len > 0 && len <= n) {
                lone = true;
            }
        }
        if (s->at_eof && !refill) {
            /* A short file whose data begin with one whole frame followed by something that is
             * no header (an APE tag, a few stray bytes), and that holds no confirmed frame: that
             * frame is the file's audio. */
            if (lone) {
                int len = head_info2(buf, (unsigned)n, h, br);
                if (audio_decode_init(h, len)) {
                    return len;
                }
            }
            return 0;
        }
        if (drop == 0 && *s->bufbytes >= s->buffer_size) {
            drop = 1; /* a full buffer that confirms nothing at its start */
        }
        advance(s, drop);
        s->skipped_bytes += (unsigned)drop;
        searched += (unsigned)drop;
        if (searched > MPSTREAM_SEARCH_LIMIT) {
            return 0;
        }
        if (top_up(s) < 0) {
            return -1;
        }
    }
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
    if (*s->bufbytes >= kbs_trigger) {
        return 0;
    }
    return read_more(s, 0);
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

    /* A WAVE file: PCM (or any other format) is nothing to play; MPEG audio plays from its data. */
    if (top_up(s) < 0) {
        return -1;
    }
    int data = riff_wave_data(cur(s), *s->bufbytes);
    if (data < 0) {
        return 0;
    }
    advance(s, data);
    s->skipped_bytes += (unsigned)data;

    frame_header h;
    int br = 0;
    int len = find_first_frame(s, &h, &br);
    if (len <= 0) {
        return len;
    }
    for (int i = 0; i < 4; i++) {
        s->first_header[i] = cur(s)[i];
    }
    s->header = h;
    s->bitrate = br;
    s->first_frame_bytes = len;
    audio_decode_info(&s->info);
    int sr = sr_table[h.id & 1][h.samplerate_index & 3];
    if (h.sync_kind == 2) {
        sr >>= 1; /* MPEG-2.5: half the MPEG-2 rates */
    }
    s->sample_rate = sr;
    s->layer = 4 - (h.layer_code & 3);
    s->version = h.sync_kind == 2 ? 25 : h.id ? 10 : 20;
    /* MPEG-2 and MPEG-2.5 Layer III frames hold one granule a channel: half an MPEG-1 frame */
    s->frame_samples = frame_samples_by_layer[h.layer_code & 3] >> (h.layer_code == 1 && h.id == 0);
    s->out_rate = sr >> 2;
    return len;
}

namespace {

/* Appends text at *at, stopping one byte before end. */
void put(char** at, char* end, const char* text)
{
    while (*text != 0 && *at + 1 < end) {
        *(*at)++ = *text++;
    }
}

void put_number(char** at, char* end, unsigned v)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    char text[12];
    for (int i = 0; i < n; i++) {
        text[i] = digits[n - 1 - i];
    }
    text[n] = 0;
    put(at, end, text);
}

} // namespace

void mpstream_format(const mpstream* s, char* text, int size)
{
    if (size <= 0) {
        return;
    }
    static const char* const versions[3] = {"MPEG-1", "MPEG-2", "MPEG-2.5"};
    static const char* const layers[4] = {"?", "I", "II", "III"};
    static const char* const modes[4] = {"stereo", "joint stereo", "dual channel", "mono"};
    char* at = text;
    char* const end = text + size;
    put(&at, end, versions[s->version == 25 ? 2 : s->version == 20 ? 1 : 0]);
    put(&at, end, " Layer ");
    put(&at, end, layers[s->layer & 3]);
    put(&at, end, ", ");
    put_number(&at, end, (unsigned)s->sample_rate);
    put(&at, end, " Hz, ");
    put_number(&at, end, (unsigned)s->bitrate / 1000u);
    put(&at, end, " kbit/s, ");
    put(&at, end, modes[s->header.mode & 3]);
    *at = 0;
}

int mpstream_step(mpstream* s, short* pcm, decode_result* r)
{
    r->in_bytes = 0;
    r->out_bytes = 0;
    if (mpstream_fill(s) < 0) {
        return MPSTREAM_ERROR;
    }
    if (s->first_frame_bytes <= 0 || *s->bufbytes < 4) {
        return MPSTREAM_END;
    }
    /* A frame of another stream (sync, id, layer or sample rate not the first frame's, a
     * forbidden bit rate, free format in a stream of table rates or a table rate in a free-format
     * stream) is refused here: the decoder would take it as one of this stream's. */
    bool ours = head_same_stream(cur(s), s->first_header);
    if (ours) {
        /* Each frame is as long as its own header says (the first frame's length in free format):
         * a variable bit rate or a long first frame (a tag frame of a VBR file) must not end the
         * file early nor let a long frame be read past the data. */
        int len = s->first_frame_bytes;
        if ((cur(s)[2] & 0xF0) != 0) {
            frame_header fh;
            len = head_info(cur(s), 4, &fh);
        }
        if (len > *s->bufbytes && !s->at_eof && top_up(s) < 0) {
            return MPSTREAM_ERROR;
        }
        if (len > *s->bufbytes) {
            /* At the end of the file the bytes it lacks are not the file's: a last frame cut short
             * ends the file undecoded. (Only its padding slot may come from the cleared bytes
             * behind the data.) */
            return MPSTREAM_END;
        }
        /* The frame's reading window (frame, padding, slack) must lie inside the buffer. */
        if ((int)(cur(s) - *s->buffer) + len + 8 > s->buffer_size) {
            memmove(*s->buffer, *s->bufptr, (size_t)*s->bufbytes);
            *s->bufptr = *s->buffer;
        }
        *r = audio_decode(cur(s), pcm);
        if (r->in_bytes > 0) {
            advance(s, r->in_bytes);
            s->frames++;
            return MPSTREAM_FRAME;
        }
    }
    r->in_bytes = 0;
    r->out_bytes = 0;
    /* Refused: drop bytes up to the next header of this stream, confirmed by the one after it,
     * looking as far as the buffer can hold. */
    if (!s->at_eof && top_up(s) < 0) {
        return MPSTREAM_ERROR;
    }
    unsigned char* buf = cur(s);
    int n = *s->bufbytes;
    int drop = -1;
    for (int i = 1; i + 3 < n; i++) {
        if (!head_same_stream(buf + i, s->first_header)) {
            continue;
        }
        frame_header h;
        int len = head_info(buf + i, (unsigned)(n - i), &h);
        if (len <= 0) {
            continue;
        }
        int follows = head_follows(buf + i, n - i, &h, len, s->at_eof);
        if (follows < 0) {
            /* The header that would confirm it is not in the buffer yet: move the candidate to
             * the start, top the buffer up and judge it there (the buffer holds far more than a
             * frame, so it can be judged then). */
            advance(s, i);
            s->resync_bytes += (unsigned)i;
            if (top_up(s) < 0) {
                return MPSTREAM_ERROR;
            }
            buf = cur(s);
            n = *s->bufbytes;
            if (head_follows(buf, n, &h, len, s->at_eof) == 1) {
                s->resyncs++;
                return MPSTREAM_SKIPPED;
            }
            i = 0;
            continue;
        }
        if (follows == 1) {
            drop = i;
            break;
        }
    }
    if (drop < 0 && s->at_eof) {
        /* No frame of this stream before the end of the file: a trailing tag or other bytes. */
        s->trailing_bytes += (unsigned)n;
        advance(s, n);
        return MPSTREAM_END;
    }
    if (drop < 0) {
        drop = n > 3 ? n - 3 : 1; /* keep a header that a refill may complete */
    }
    s->resyncs++;
    advance(s, drop);
    s->resync_bytes += (unsigned)drop;
    return MPSTREAM_SKIPPED;
}

} /* extern "C" */

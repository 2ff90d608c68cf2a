/* Song information: reads the ID3v2 tag at the start of an MP3 file (versions 2.2, 2.3 and 2.4)
 * into a BasicSongInfo record, then an ID3v1 tag at the end of the file for the fields the ID3v2
 * tag did not give. Texts in ISO-8859-1, UTF-16 (either byte order, with or without a byte-order
 * mark) and UTF-8 are given to the record as ISO-8859-1, '?' for what it cannot show.
 *
 * Principle of operation. Every byte of the tag is read through a "run": a count of the bytes it
 * may still take from the file, and whether unsynchronisation is to be undone on the way (every
 * 0x00 that follows a 0xFF dropped). Versions 2.2 and 2.3 unsynchronise the whole tag after its
 * header, so one run covers the frame headers and the data, and a frame's size counts the bytes
 * after the undoing; version 2.4 unsynchronises frame by frame, so each frame gets a run of its
 * own over the bytes its (stored) size counts. No run ever reads past the tag's declared end.
 *
 * Memory. Frames that fill no field (pictures, lyrics, every other id) are read through the
 * static parse buffer and dropped, never loaded; a kept text frame is read through the parse
 * buffer too and converted into the block that the record keeps. A text longer than the parse
 * buffer is gathered into a block that grows (by doubling) only as its characters arrive, so a
 * huge size in a short file costs no more than the file holds.
 *
 * Sizes read from the file are never trusted further than the file itself: a frame that claims
 * more bytes than remain in the tag ends the tag, and a tag or frame cut short by the end of the
 * file or a read error ends the reading cleanly, keeping what was read before. The ID3v1 tag is
 * the file's last 128 bytes; the file services have no seek, so the file is read to its end
 * through the parse buffer (with the descriptor calls, whose result tells an error from the end:
 * after a read error no ID3v1 field is taken). */
#include "player/songinfo/ID3.h"

#include "platform/vxworks.h"

extern "C" {
const char* V2TagId = "ID3";
const char* V2FrameTIT2 = "TIT2";
const char* V2FrameTPE1 = "TPE1";
const char* V2FrameTOPE = "TOPE";
const char* V2FrameTALB = "TALB";
const char* V2FrameTOAL = "TOAL";
const char* V2FrameTLEN = "TLEN";
const char* V2FrameTMED = "TMED";
const char* V2FrameTIT1 = "TIT1";
const char* V2FrameTRCK = "TRCK";
}

namespace {

constexpr int kTagHeaderBytes = 10;
constexpr uint8_t kTagFlagUnsync = 0x80;
constexpr uint8_t kTagFlagExtendedHeader = 0x40; /* in version 2.2: the tag is compressed */

/* Frame flags that change the frame's data, by version (ID3v2.3 section 3.3.1, ID3v2.4 section
 * 4.1.2): skipped frames, and bytes put before the data. */
constexpr uint16_t kV3Compressed = 0x0080, kV3Encrypted = 0x0040, kV3Grouped = 0x0020;
constexpr uint16_t kV4Grouped = 0x0040, kV4Compressed = 0x0008, kV4Encrypted = 0x0004, kV4Unsync = 0x0002,
                   kV4DataLength = 0x0001;

/* ID3v1: the file's last 128 bytes, "TAG" and three 30-byte texts (title, artist, album). */
constexpr uint32_t kV1TagBytes = 128;
constexpr uint32_t kV1TextBytes = 30;
constexpr uint32_t kV1TitleAt = 3, kV1ArtistAt = 33, kV1AlbumAt = 63;

/* Text encodings (the byte before a text frame's text). */
constexpr uint8_t kLatin1 = 0, kUtf16 = 1, kUtf16BE = 2, kUtf8 = 3;

/* Receives the tag header, the extended header and each frame header; also the scratch area
 * through which skipped bytes and texts are read, and the end of the file for ID3v1. */
unsigned char parseBuf[ID3_PARSE_BUFFER_BYTES];
/* Tag bytes consumed after the 10-byte tag header (as they lie in the file), and the tag's
 * declared size. */
uint32_t tag_bytes_read;
uint32_t tag_size;
uint8_t tag_version; /* the major version: 2, 3 or 4 */
bool tag_unsync;     /* the tag header's unsynchronisation flag */
bool tag_cut;        /* the tag ended early: the end of the file, a read error, or its declared end */

struct Run {
    uint32_t left; /* bytes this run may still take from the file */
    bool unsync;
    bool after_ff; /* the last byte taken was 0xFF */
};
/* The run of the whole tag: unlimited but for the tag's own end. */
Run tag_run;

/* A frame's data: `data_left` bytes (after undoing unsynchronisation) of `run` (versions 2.2 and
 * 2.3, on the tag's run), or all of a run of its own (version 2.4). */
struct FrameIn {
    vx_FILE* file;
    Run* run;
    uint32_t data_left;
    Run own;
};

uint32_t Plain32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

uint32_t TagBytesLeft() { return tag_bytes_read < tag_size ? tag_size - tag_bytes_read : 0; }

/* Reads exactly n bytes; a short read or an error counts as failure, never as data. */
bool ReadExactly(vx_FILE* file, void* dst, uint32_t n) {
    return n == 0 || fread(dst, 1, n, file) == n;
}

/* Up to `want` bytes of a run into dst, unsynchronisation undone; fewer only when the run is
 * used up, or (tag_cut set) when the tag, the file or a read ends first. */
uint32_t Pull(vx_FILE* file, Run& r, unsigned char* dst, uint32_t want) {
    uint32_t got = 0;
    while (got < want && !tag_cut) {
        if (r.left == 0) break;
        uint32_t n = want - got;
        if (n > r.left) n = r.left;
        if (n > TagBytesLeft()) n = TagBytesLeft();
        if (n == 0 || !ReadExactly(file, dst + got, n)) {
            tag_cut = true;
            break;
        }
        r.left -= n;
        tag_bytes_read += n;
        if (!r.unsync) {
            got += n;
            continue;
        }
        unsigned char* p = dst + got;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; i++) {
            unsigned char c = p[i];
            if (r.after_ff && c == 0) {
                r.after_ff = false;
                continue;
            }
            p[kept++] = c;
            r.after_ff = c == 0xFF;
        }
        got += kept;
    }
    return got;
}

/* Reads and drops n bytes of a run through parseBuf; false when the tag ended first. */
bool SkipRun(vx_FILE* file, Run& r, uint32_t n) {
    while (n > 0) {
        uint32_t piece = n < sizeof parseBuf ? n : (uint32_t)sizeof parseBuf;
        uint32_t got = Pull(file, r, parseBuf, piece);
        if (got < piece) return false;
        n -= piece;
    }
    return true;
}

uint32_t FramePull(FrameIn& f, unsigned char* dst, uint32_t want) {
    if (want > f.data_left) want = f.data_left;
    uint32_t got = Pull(f.file, *f.run, dst, want);
    f.data_left -= got;
    return got;
}

bool FrameDone(const FrameIn& f) { return f.data_left == 0 || f.run->left == 0 || tag_cut; }

/* Reads the rest of the frame and drops it; false when the tag ended first. */
bool DrainFrame(FrameIn& f) {
    while (!FrameDone(f)) FramePull(f, parseBuf, sizeof parseBuf);
    return !tag_cut;
}

/* ---- Texts ------------------------------------------------------------------------------- */

/* Turns a text, given piece by piece in one of the four encodings, into a terminated ISO-8859-1
 * text. It ends at the text's terminator (a zero byte, or a zero code unit in UTF-16); code
 * points above 0xFF become '?', as do broken UTF-8 sequences and lone surrogates; a byte-order
 * mark at the start is dropped (and in UTF-16 decides the byte order). */
struct TextOut {
    uint8_t encoding;
    bool big_endian;   /* UTF-16 */
    bool started;      /* a character (or mark) has been read */
    bool ended;        /* the terminator has been read */
    bool no_memory;    /* the block could not grow */
    bool has_byte;     /* UTF-16: the first byte of a code unit is held in `byte` */
    bool after_high;   /* UTF-16: a high surrogate was read (its '?' written) */
    unsigned char byte;
    uint32_t need;     /* UTF-8: continuation bytes still expected */
    uint32_t code;     /* UTF-8: the code point so far */
    char* text;
    uint32_t len, cap;
};

/* Without a byte-order mark, UTF-16 of Latin text has its zero bytes on one side: the high
 * byte. Big-endian (RFC 2781's default) unless the zeros say otherwise. */
bool LooksBigEndian(const unsigned char* p, uint32_t n) {
    uint32_t even = 0, odd = 0;
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        even += p[i] == 0;
        odd += p[i + 1] == 0;
    }
    return even >= odd;
}

/* Starts a text in a block of `cap` bytes (at least 1); the first piece decides an unmarked
 * UTF-16 text's byte order. False when the block cannot be had. */
bool BeginText(TextOut& t, uint8_t encoding, const unsigned char* first, uint32_t n, uint32_t cap) {
    memset(&t, 0, sizeof t);
    t.encoding = encoding;
    t.big_endian = encoding == kUtf16BE || (encoding == kUtf16 && LooksBigEndian(first, n));
    t.cap = cap;
    t.text = (char*)malloc(cap);
    return t.text != nullptr;
}

void Put(TextOut& t, uint32_t c) {
    if (t.len + 1 == t.cap) { /* keep room for the terminator */
        char* bigger = (char*)malloc(t.cap * 2);
        if (bigger == nullptr) {
            t.no_memory = true;
            return;
        }
        memcpy(bigger, t.text, t.len);
        free(t.text);
        t.text = bigger;
        t.cap *= 2;
    }
    t.text[t.len++] = (char)(c <= 0xFF ? c : '?');
}

/* One code point read: a mark at the start is dropped. */
void PutCodePoint(TextOut& t, uint32_t c) {
    bool mark = !t.started && c == 0xFEFF;
    t.started = true;
    if (!mark) Put(t, c);
}

void FeedUtf16(TextOut& t, unsigned char b) {
    if (!t.has_byte) {
        t.byte = b;
        t.has_byte = true;
        return;
    }
    t.has_byte = false;
    uint32_t unit = t.big_endian ? (uint32_t)t.byte << 8 | b : (uint32_t)b << 8 | t.byte;
    if (!t.started && unit == 0xFFFE) { /* a mark of the other byte order */
        t.big_endian = !t.big_endian;
        t.started = true;
        return;
    }
    bool after_high = t.after_high;
    t.after_high = false;
    if (unit == 0) {
        t.ended = true;
    } else if (unit >= 0xD800 && unit < 0xDC00) {
        t.after_high = true;
        PutCodePoint(t, '?'); /* a character beyond 0xFFFF */
    } else if (unit >= 0xDC00 && unit < 0xE000) {
        if (!after_high) PutCodePoint(t, '?'); /* else the pair's '?' is written already */
    } else {
        PutCodePoint(t, unit);
    }
}

void FeedUtf8(TextOut& t, unsigned char b) {
    if (t.need > 0) {
        if ((b & 0xC0) == 0x80) {
            t.code = t.code << 6 | (b & 0x3F);
            if (--t.need == 0) PutCodePoint(t, t.code);
            return;
        }
        t.need = 0;
        PutCodePoint(t, '?'); /* a sequence cut short; the byte starts afresh */
    }
    if (b == 0) {
        t.ended = true;
    } else if (b < 0x80) {
        PutCodePoint(t, b);
    } else if (b >= 0xC2 && b <= 0xDF) {
        t.code = b & 0x1F;
        t.need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        t.code = b & 0x0F;
        t.need = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        t.code = b & 0x07;
        t.need = 3;
    } else {
        PutCodePoint(t, '?'); /* a continuation byte alone, or no UTF-8 lead byte */
    }
}

void FeedText(TextOut& t, const unsigned char* p, uint32_t n) {
    for (uint32_t i = 0; i < n && !t.ended && !t.no_memory; i++) {
        switch (t.encoding) {
        case kLatin1:
            if (p[i] == 0)
                t.ended = true;
            else
                Put(t, p[i]);
            break;
        case kUtf16:
        case kUtf16BE: FeedUtf16(t, p[i]); break;
        default: FeedUtf8(t, p[i]); break;
        }
    }
}

/* Ends the text: an unfinished UTF-8 sequence is one '?'; the text replaces the field's, whose
 * old text is released. */
void KeepText(TextOut& t, char** field) {
    if (t.encoding == kUtf8 && t.need > 0 && !t.ended) PutCodePoint(t, '?');
    t.text[t.len] = 0; /* the block always keeps room for it */
    if (*field != nullptr) free(*field);
    *field = t.text;
}

/* The text rule on a kept frame, read through parseBuf piece by piece: the block starts at the
 * frame's size (a short frame's text never needs more) or at the parse buffer's size (a longer
 * one grows as its characters arrive). */
uint16_t LoadFrameText(FrameIn& f, char** field, uint32_t size) {
    uint32_t got = FramePull(f, parseBuf, sizeof parseBuf);
    if (tag_cut) return ID3_TAG_ENDS;
    if (got == 0) return ID3_FRAME_OK; /* only bytes before the data */
    uint8_t encoding = parseBuf[0];
    if (encoding > kUtf8) return DrainFrame(f) ? ID3_UNKNOWN_ENCODING : ID3_TAG_ENDS;
    if (got == 1 && FrameDone(f)) return ID3_FRAME_OK; /* the encoding byte alone */
    bool grows = size > sizeof parseBuf;
    TextOut t;
    if (!BeginText(t, encoding, parseBuf + 1, got - 1, grows ? (uint32_t)sizeof parseBuf : size)) {
        if (grows) return ID3_NO_FRAME_MEMORY;
        return DrainFrame(f) ? ID3_NO_TEXT_MEMORY : ID3_TAG_ENDS;
    }
    FeedText(t, parseBuf + 1, got - 1);
    while (!t.ended && !t.no_memory && !FrameDone(f)) {
        got = FramePull(f, parseBuf, sizeof parseBuf);
        FeedText(t, parseBuf, got);
    }
    if (t.no_memory) {
        free(t.text);
        return ID3_NO_FRAME_MEMORY;
    }
    if (!DrainFrame(f)) {
        free(t.text);
        return ID3_TAG_ENDS;
    }
    KeepText(t, field);
    return ID3_FRAME_OK;
}

bool SameId(const unsigned char* id, const char* name, int n) { return memcmp(id, name, (size_t)n) == 0; }

/* Which field a kept frame fills; null for the frames that are passed over. TLEN's text goes to
 * a temporary field of the caller. Version 2.2 has three-letter ids of its own. */
char** KeptField(BasicSongInfo* info, const unsigned char* id, char** length_text) {
    if (tag_version == 2) {
        if (SameId(id, "TAL", 3) || SameId(id, "TOT", 3)) return &info->album;
        if (SameId(id, "TT2", 3)) return &info->title;
        if (SameId(id, "TOA", 3) || SameId(id, "TP1", 3)) return &info->artist;
        if (SameId(id, "TLE", 3)) return length_text;
        return nullptr;
    }
    if (SameId(id, V2FrameTALB, 4) || SameId(id, V2FrameTOAL, 4)) return &info->album;
    if (SameId(id, V2FrameTIT2, 4)) return &info->title;
    if (SameId(id, V2FrameTOPE, 4) || SameId(id, V2FrameTPE1, 4)) return &info->artist;
    if (SameId(id, V2FrameTLEN, 4)) return length_text;
    return nullptr;
}

bool ValidId(const unsigned char* id, int n) {
    for (int i = 0; i < n; i++) {
        unsigned char c = id[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

/* Skips the extended header by its size: in version 2.3 a plain size of the bytes after it, in
 * version 2.4 a synchsafe size of the whole header. False when it does not fit the tag. */
bool SkipExtendedHeader(vx_FILE* file) {
    unsigned char size[4];
    if (Pull(file, tag_run, size, 4) < 4) return false;
    uint32_t rest = Plain32(size);
    if (tag_version == 4) {
        rest = (uint32_t)V2ItemSize(size);
        rest = rest > 4 ? rest - 4 : 0;
    }
    return rest <= TagBytesLeft() && SkipRun(file, tag_run, rest);
}

/* The ID3v2 tag at the start of the file. */
void ReadV2Tag(BasicSongInfo* info, const char* path) {
    vx_FILE* file = fopen(path, "r");
    if (file == nullptr) return;
    tag_cut = false;
    if (!ReadExactly(file, parseBuf, kTagHeaderBytes) || memcmp(parseBuf, V2TagId, 3) != 0 || parseBuf[3] < 2 ||
        parseBuf[3] > 4) {
        fclose(file);
        return;
    }
    tag_version = parseBuf[3];
    uint8_t flags = parseBuf[5];
    tag_size = (uint32_t)V2ItemSize(parseBuf + 6);
    tag_bytes_read = 0;
    tag_unsync = (flags & kTagFlagUnsync) != 0;
    /* Version 2.4 undoes unsynchronisation frame by frame, the others over the whole tag. */
    tag_run = Run{0xFFFFFFFFu, tag_unsync && tag_version < 4, false};
    /* A compressed version 2.2 tag: that version defines no compression, so nothing is read. */
    bool readable = !(tag_version == 2 && (flags & kTagFlagExtendedHeader));
    if (readable && tag_version > 2 && (flags & kTagFlagExtendedHeader)) readable = SkipExtendedHeader(file);
    const uint32_t header_bytes = tag_version == 2 ? 6 : 10;
    while (readable && tag_bytes_read < tag_size) {
        if (Pull(file, tag_run, parseBuf, header_bytes) < header_bytes) break; /* cut short by the end */
        uint16_t code = V2HandledFrameTag(info, file);
        if (tag_cut || code == ID3_TAG_ENDS || code == ID3_NO_FRAME_MEMORY || code == ID3_BAD_FRAME_ID) break;
    }
    fclose(file);
}

/* An ID3v1 text: 30 bytes, ended by a zero byte or padded with zeros or blanks. */
void TakeV1Text(char** field, const unsigned char* p) {
    if (*field != nullptr) return;
    uint32_t n = 0;
    while (n < kV1TextBytes && p[n] != 0) n++;
    while (n > 0 && p[n - 1] == ' ') n--;
    if (n == 0) return;
    char* text = (char*)malloc(n + 1);
    if (text == nullptr) return;
    memcpy(text, p, n);
    text[n] = 0;
    *field = text;
}

/* The ID3v1 (or v1.1) tag: the file's last 128 bytes, found by reading the file to its end with
 * the last 128 bytes read kept at the start of parseBuf. */
void ReadV1Tag(BasicSongInfo* info, const char* path) {
    int fd = open(path, 0, 0);
    if (fd < 0) return;
    uint32_t have = 0;
    for (;;) {
        if (have > kV1TagBytes) {
            memmove(parseBuf, parseBuf + have - kV1TagBytes, kV1TagBytes);
            have = kV1TagBytes;
        }
        int n = read(fd, (char*)parseBuf + have, sizeof parseBuf - have);
        if (n < 0) { /* a read error: the end is not known */
            close(fd);
            return;
        }
        if (n == 0) break;
        have += (uint32_t)n;
    }
    close(fd);
    if (have < kV1TagBytes) return;
    const unsigned char* v1 = parseBuf + have - kV1TagBytes;
    if (memcmp(v1, "TAG", 3) != 0) return;
    TakeV1Text(&info->title, v1 + kV1TitleAt);
    TakeV1Text(&info->artist, v1 + kV1ArtistAt);
    TakeV1Text(&info->album, v1 + kV1AlbumAt);
}

char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = (char*)malloc(n);
    if (copy != nullptr) memcpy(copy, text, n);
    return copy;
}

} // namespace

extern "C" {

BasicSongInfo* InitBasicSongInfo(BasicSongInfo* info) {
    info->title = nullptr;
    info->artist = nullptr;
    info->album = nullptr;
    info->length = 0;
    return info;
}

void ClearBasicSongInfo(BasicSongInfo* info) {
    if (info->title != nullptr) free(info->title);
    if (info->artist != nullptr) free(info->artist);
    if (info->album != nullptr) free(info->album);
    InitBasicSongInfo(info);
}

void CopyBasicSongInfo(BasicSongInfo* dst, const BasicSongInfo* src) {
    dst->title = CopyText(src->title);
    dst->artist = CopyText(src->artist);
    dst->album = CopyText(src->album);
    dst->length = src->length;
}

int V2ItemSize(const unsigned char* b) {
    return (b[0] & 0x7F) << 21 | (b[1] & 0x7F) << 14 | (b[2] & 0x7F) << 7 | (b[3] & 0x7F);
}

int ValidID3FrameTag(const char* id) { return ValidId((const unsigned char*)id, 4) ? 1 : 0; }

/* The text rule on a frame's data in memory: the encoding byte, then the text, with or without a
 * terminator, into a block of the frame's size. */
int LoadTextFrame(char** field, const unsigned char* data, int size) {
    if (size <= 0) return ID3_FRAME_OK; /* no encoding byte: nothing to read */
    if (data[0] > kUtf8) return ID3_UNKNOWN_ENCODING;
    if (size == 1) return ID3_FRAME_OK;
    TextOut t;
    if (!BeginText(t, data[0], data + 1, (uint32_t)size - 1, (uint32_t)size)) return ID3_NO_TEXT_MEMORY;
    FeedText(t, data + 1, (uint32_t)size - 1);
    KeepText(t, field);
    return ID3_FRAME_OK;
}

uint16_t V2HandledFrameTag(BasicSongInfo* info, vx_FILE* file) {
    const int id_bytes = tag_version == 2 ? 3 : 4;
    unsigned char id[4];
    memcpy(id, parseBuf, 4);
    uint32_t size;
    uint16_t flags = 0;
    if (tag_version == 2) {
        size = (uint32_t)parseBuf[3] << 16 | (uint32_t)parseBuf[4] << 8 | parseBuf[5];
    } else {
        size = Plain32(parseBuf + 4);
        flags = (uint16_t)(parseBuf[8] << 8 | parseBuf[9]);
        /* A version 2.4 size with a top bit set is no synchsafe number: some taggers wrote the
         * sizes of version 2.3 there, and those are read as such. */
        if (tag_version == 4 && (size & 0x80808080u) == 0) size = (uint32_t)V2ItemSize(parseBuf + 4);
    }

    if (!ValidId(id, id_bytes)) return ID3_BAD_FRAME_ID;
    if (size > TagBytesLeft()) return ID3_TAG_ENDS;
    if (size == 0) return ID3_FRAME_OK; /* nothing to read, not even an encoding byte */

    FrameIn f;
    f.file = file;
    if (tag_version == 4) {
        f.own = Run{size, tag_unsync || (flags & kV4Unsync) != 0, false};
        f.run = &f.own;
        f.data_left = 0xFFFFFFFFu;
    } else {
        f.run = &tag_run;
        f.data_left = size;
    }
    bool compressed = flags & (tag_version == 4 ? kV4Compressed : kV3Compressed);
    bool encrypted = flags & (tag_version == 4 ? kV4Encrypted : kV3Encrypted);
    if (compressed || encrypted) {
        if (!DrainFrame(f)) return ID3_TAG_ENDS;
        return compressed ? ID3_FRAME_COMPRESSED : ID3_FRAME_ENCRYPTED;
    }

    /* Frames that give no field are passed over in the file, never loaded: a cover picture of
     * several megabytes costs no memory. */
    char* length_text = nullptr;
    char** field = KeptField(info, id, &length_text);
    if (field == nullptr) return DrainFrame(f) ? ID3_FRAME_OK : ID3_TAG_ENDS;

    /* The bytes some flags put before the data: a group id, and in version 2.4 the length of
     * the data before unsynchronisation (not needed: the frame's own run ends it). */
    uint32_t before = 0;
    if (flags & (tag_version == 4 ? kV4Grouped : kV3Grouped)) before += 1;
    if (tag_version == 4 && (flags & kV4DataLength)) before += 4;
    if (before > 0 && FramePull(f, parseBuf, before) < before) return tag_cut ? ID3_TAG_ENDS : ID3_FRAME_OK;

    uint16_t result = LoadFrameText(f, field, size);
    if (field == &length_text && length_text != nullptr) {
        unsigned int length = 0;
        if (sscanf(length_text, "%u", &length) == 1) info->length = length;
        free(length_text);
    }
    return result;
}

void SetBasicSongInfo(BasicSongInfo* info, const char* path) {
    InitBasicSongInfo(info);
    ReadV2Tag(info, path);
    if (info->title == nullptr || info->artist == nullptr || info->album == nullptr) ReadV1Tag(info, path);
}

} // extern "C"

/* Song information: reads the ID3v2.3 tag at the start of an MP3 file into a BasicSongInfo
 * record. Only major version 3, only ISO-8859-1 text frames; every other frame is passed over.
 *
 * Memory. Frames that fill no field (pictures, lyrics, every other id) are read through the
 * static parse buffer and dropped, never loaded; a kept text frame is read into the parse buffer
 * too, so the only blocks allocated are the texts the record keeps. A text longer than the parse
 * buffer is gathered into a block that grows (by doubling) only as its bytes arrive, so a huge
 * size in a short file costs no more than the file holds.
 *
 * Sizes read from the file are never trusted further than the file itself: a frame that claims
 * more bytes than remain in the tag ends the tag, and a tag or frame cut short by the end of the
 * file ends the reading cleanly, keeping what was read before. */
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
constexpr int kFrameHeaderBytes = 10;
constexpr uint16_t kFlagCompressed = 0x0080;
constexpr uint16_t kFlagEncrypted = 0x0040;
constexpr uint8_t kTagFlagExtendedHeader = 0x40;

/* Receives the tag header, the extended header and each frame header; also the scratch area
 * through which skipped bytes are read. */
unsigned char parseBuf[ID3_PARSE_BUFFER_BYTES];
/* Tag bytes consumed after the 10-byte tag header, and the tag's declared size. */
uint32_t tag_bytes_read;
uint32_t tag_size;

uint32_t Plain32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

uint32_t TagBytesLeft() { return tag_bytes_read < tag_size ? tag_size - tag_bytes_read : 0; }

/* Reads exactly n bytes; a short read or an error counts as failure, never as data. */
bool ReadExactly(vx_FILE* file, void* dst, uint32_t n) {
    return n == 0 || fread(dst, 1, n, file) == n;
}

/* Reads and drops n bytes through parseBuf (the file services have no seek). */
bool SkipBytes(vx_FILE* file, uint32_t n) {
    while (n > 0) {
        uint32_t piece = n < sizeof parseBuf ? n : (uint32_t)sizeof parseBuf;
        if (!ReadExactly(file, parseBuf, piece)) return false;
        n -= piece;
    }
    return true;
}

bool SameId(const unsigned char* id, const char* name) { return memcmp(id, name, 4) == 0; }

/* Which field a kept frame fills; null for the frames that are passed over. TLEN's text goes to
 * a temporary field of the caller. */
char** KeptField(BasicSongInfo* info, const unsigned char* id, char** length_text) {
    if (SameId(id, V2FrameTALB) || SameId(id, V2FrameTOAL)) return &info->album;
    if (SameId(id, V2FrameTIT2)) return &info->title;
    if (SameId(id, V2FrameTOPE) || SameId(id, V2FrameTPE1)) return &info->artist;
    if (SameId(id, V2FrameTLEN)) return length_text;
    return nullptr;
}

/* A kept text frame larger than the parse buffer (a text of more than 32767 characters). The
 * text is gathered piece by piece through parseBuf into a block that grows by doubling and stops
 * at the text's first zero byte; the rest of the frame is read and dropped. Only the text itself
 * is held, never the frame's other bytes. The caller has read the first `have` bytes (encoding
 * byte included) into parseBuf. */
uint16_t LoadLongTextFrame(vx_FILE* file, char** field, uint32_t size, uint32_t have) {
    uint32_t unread = size - have;
    if (parseBuf[0] != 0) return SkipBytes(file, unread) ? ID3_NOT_LATIN1 : ID3_TAG_ENDS;
    uint32_t cap = (uint32_t)sizeof parseBuf;
    char* text = (char*)malloc(cap);
    if (text == nullptr) return ID3_NO_FRAME_MEMORY;
    const unsigned char* piece = parseBuf + 1;
    uint32_t n = have - 1, len = 0;
    bool ended = false;
    for (;;) {
        for (uint32_t i = 0; i < n; i++) {
            if (piece[i] == 0) {
                ended = true;
                break;
            }
            if (len + 1 == cap) { /* keep room for the terminator */
                char* bigger = (char*)malloc(cap * 2);
                if (bigger == nullptr) {
                    free(text);
                    return ID3_NO_FRAME_MEMORY;
                }
                memcpy(bigger, text, len);
                free(text);
                text = bigger;
                cap *= 2;
            }
            text[len++] = (char)piece[i];
        }
        if (ended || unread == 0) break;
        n = unread < sizeof parseBuf ? unread : (uint32_t)sizeof parseBuf;
        if (!ReadExactly(file, parseBuf, n)) {
            free(text);
            return ID3_TAG_ENDS;
        }
        unread -= n;
        piece = parseBuf;
    }
    if (!SkipBytes(file, unread)) {
        free(text);
        return ID3_TAG_ENDS;
    }
    text[len] = 0;
    if (*field != nullptr) free(*field);
    *field = text;
    return ID3_FRAME_OK;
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

int ValidID3FrameTag(const char* id) {
    for (int i = 0; i < 4; i++) {
        char c = id[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return 0;
    }
    return 1;
}

/* The text rule: one encoding byte (0 = ISO-8859-1 is the only one read), then the text, with or
 * without a terminator. The new text replaces the field's; the field's old text is released. */
int LoadTextFrame(char** field, const unsigned char* data, int size) {
    if (size <= 0) return ID3_FRAME_OK; /* no encoding byte: nothing to read */
    if (data[0] != 0) return ID3_NOT_LATIN1;
    if (size == 1) return ID3_FRAME_OK;
    char* text = (char*)malloc((size_t)size);
    if (text == nullptr) return ID3_NO_TEXT_MEMORY;
    strncpy(text, (const char*)data + 1, (size_t)size - 1); /* stops at a zero, pads with zeros */
    text[size - 1] = 0;
    if (*field != nullptr) free(*field);
    *field = text;
    return ID3_FRAME_OK;
}

uint16_t V2HandledFrameTag(BasicSongInfo* info, vx_FILE* file) {
    unsigned char id[4];
    memcpy(id, parseBuf, 4);
    uint32_t size = Plain32(parseBuf + 4);
    uint16_t flags = (uint16_t)(parseBuf[8] << 8 | parseBuf[9]);

    if (!ValidID3FrameTag((const char*)id)) return ID3_BAD_FRAME_ID;
    if (size > TagBytesLeft()) return ID3_TAG_ENDS;
    if (size == 0) return ID3_FRAME_OK; /* nothing to read, not even an encoding byte */

    if (flags & (kFlagCompressed | kFlagEncrypted)) {
        if (!SkipBytes(file, size)) return ID3_TAG_ENDS;
        tag_bytes_read += size;
        return (flags & kFlagCompressed) ? ID3_FRAME_COMPRESSED : ID3_FRAME_ENCRYPTED;
    }

    /* Frames that give no field are passed over in the file, never loaded: a cover picture of
     * several megabytes costs no memory. */
    char* length_text = nullptr;
    char** field = KeptField(info, id, &length_text);
    if (field == nullptr) {
        if (!SkipBytes(file, size)) return ID3_TAG_ENDS;
        tag_bytes_read += size;
        return ID3_FRAME_OK;
    }

    /* A kept frame is read into parseBuf; the only block allocated is the text kept. */
    uint32_t have = size < sizeof parseBuf ? size : (uint32_t)sizeof parseBuf;
    if (!ReadExactly(file, parseBuf, have)) return ID3_TAG_ENDS;
    int result;
    if (have == size) {
        /* Sizes above INT_MAX cannot reach here: a tag holds at most 2^28 - 1 bytes. */
        result = LoadTextFrame(field, parseBuf, (int)size);
    } else {
        result = LoadLongTextFrame(file, field, size, have);
        if (result == ID3_TAG_ENDS) return ID3_TAG_ENDS;
    }
    tag_bytes_read += size;
    if (field == &length_text && length_text != nullptr) {
        unsigned int length = 0;
        if (sscanf(length_text, "%u", &length) == 1) info->length = length;
        free(length_text);
    }
    return (uint16_t)result;
}

void SetBasicSongInfo(BasicSongInfo* info, const char* path) {
    InitBasicSongInfo(info);
    vx_FILE* file = fopen(path, "r");
    if (file == nullptr) return;

    if (!ReadExactly(file, parseBuf, kTagHeaderBytes) || memcmp(parseBuf, V2TagId, 3) != 0 ||
        parseBuf[3] != 3) {
        fclose(file);
        return;
    }
    tag_size = (uint32_t)V2ItemSize(parseBuf + 6);
    tag_bytes_read = 0;

    if (parseBuf[5] & kTagFlagExtendedHeader) {
        if (!ReadExactly(file, parseBuf, 4)) {
            fclose(file);
            return;
        }
        tag_bytes_read += 4;
        uint32_t ext = Plain32(parseBuf);
        /* An extended header larger than the tag leaves nothing to read; one larger than the parse
         * buffer is read through it in pieces. */
        if (ext > TagBytesLeft() || !SkipBytes(file, ext)) {
            fclose(file);
            return;
        }
        tag_bytes_read += ext;
    }

    while (tag_bytes_read < tag_size) {
        if (!ReadExactly(file, parseBuf, kFrameHeaderBytes)) break; /* cut short by the end */
        tag_bytes_read += kFrameHeaderBytes;
        uint16_t code = V2HandledFrameTag(info, file);
        if (code == ID3_TAG_ENDS || code == ID3_NO_FRAME_MEMORY || code == ID3_BAD_FRAME_ID) break;
    }
    fclose(file);
}

} // extern "C"

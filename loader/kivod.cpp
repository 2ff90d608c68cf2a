/* The emulator loader module. entry() runs once on the task the camera OS calls it on:
 * camera detection -> splash picture on the LCD -> a system symbol table with the firmware's
 * symbols (the firmware's own service, or for one camera class a table rebuilt from the
 * compressed image in ROM) -> the KIVO emulator's modules loaded in a fixed order and three of
 * their pointer variables bound -> table and splash frame released -> the emulator's entry.
 *
 * Compressed data (the splash pictures and the ROM symbol image) is the method byte 8, a zlib
 * stream and two check bytes; zlib's standard decoder unpacks it, its memory coming from a
 * static arena. This file is compiled with Z_PREFIX (zlib's names carry a z_ prefix) so that
 * the loader's own inflate() can exist beside zlib's; the zlib objects linked with it are
 * renamed to match. */
#include <zlib.h>
#undef inflate /* zconf.h maps it to z_inflate; the name belongs to the loader here */

#include "platform/digita.h"
#include "platform/rom.h"
#include "platform/vxworks.h"

#include "loader/kivod.h"
#include "loader/splash_assets.h"

/* ============================================================================================
 * Module state
 * ========================================================================================== */
extern "C" {
int camera_type = -1;
int inflateCksum = 1;
char* symTblPtr = nullptr;
char* vxSymTblPtr = nullptr;
void* gLCD_splash_buffer = nullptr;
}

namespace {

/* Product information, filled by detect_camera_type. */
constexpr int kTextField = 32;
char vendor[kTextField];
char product[kTextField];

/* The table that the records of the image buffer are linked into, with the first record
 * added and the result of that filling (see MyCreateSymtblA). */
SYMTAB_ID filled_table = nullptr;
SYMTAB_ID created_table = nullptr; /* the table MyCreateSymtbl made last */
SYMBOL* filled_first = nullptr;
int filled_result = -1;

/* True while sysSymTbl holds the records of the image buffer: the first one is still found. */
bool buffer_records_in_table() {
    if (symTblPtr == nullptr || sysSymTbl == nullptr || filled_table != sysSymTbl || filled_first == nullptr) {
        return false;
    }
    char* value = nullptr;
    SYM_TYPE type = 0;
    return symFindByName(sysSymTbl, filled_first->name, &value, &type) == OK;
}

/* Temporary buffer of the unpacked picture while a splash routine converts it. */
unsigned char* splash_unpack_buffer = nullptr;

/* Module paths, in load order. Directory paths end with "/". */
constexpr const char* kKivoCore = "/B/SYSTEM/KIVO/KIVO.O";
constexpr const char* kSoundDir = "/B/SYSTEM/KIVO/OBJ/SOUND/";
constexpr const char* kCpuDir = "/B/SYSTEM/KIVO/OBJ/CPU/";
constexpr const char* kSoundInterface = "/B/SYSTEM/KIVO/OBJ/SNDINTRF.O";
constexpr const char* kCpuTable = "/B/SYSTEM/KIVO/OBJ/CPUTBL.O";
constexpr const char* kDriverDir = "/B/SYSTEM/KIVO/OBJ/DRIVER/";
constexpr const char* kDriverTable = "/B/SYSTEM/KIVO/OBJ/DRIVER.O";
constexpr int kPathBytes = 108; /* directory path, entry name and NUL */

/* ============================================================================================
 * Compressed data
 * ========================================================================================== */

/* zlib's working memory: a bump allocator over a static arena, emptied at every decoding.
 * One decoding needs the inflate state (about 7 KB) and the 32 KB window. */
alignas(16) unsigned char zarena[KIVOD_ZLIB_ARENA_BYTES];
uint32_t zarena_used;
z_stream zstream;

voidpf arena_alloc(voidpf, uInt items, uInt size) {
    const uint64_t bytes = static_cast<uint64_t>(items) * size;
    const uint64_t start = (static_cast<uint64_t>(zarena_used) + 15u) & ~static_cast<uint64_t>(15u);
    if (bytes == 0 || start + bytes > sizeof zarena) {
        return Z_NULL;
    }
    zarena_used = static_cast<uint32_t>(start + bytes);
    return zarena + start;
}

void arena_free(voidpf, voidpf) {
    /* The whole arena is emptied when the next decoding starts. */
}

/* The 16-bit one's complement sum of n bytes taken as big-endian words; an odd last byte is
 * the high byte of a word whose low byte is 0. */
uint32_t ones_complement_sum(const unsigned char* p, uint32_t n) {
    uint64_t sum = 0;
    uint32_t i = 0;
    for (; i + 1 < n; i += 2) {
        sum += static_cast<uint32_t>(p[i]) << 8 | p[i + 1];
    }
    if (i < n) {
        sum += static_cast<uint32_t>(p[i]) << 8;
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFFu) + (sum >> 16);
    }
    return static_cast<uint32_t>(sum);
}

constexpr unsigned char kMethodDeflate = 8;
constexpr uint32_t kMaxExpansion = 100; /* output limit: (n - 3) * 100 bytes */

/* inflate() with the caller's area size as a second bound on the output. *produced receives
 * the number of bytes written to dst. */
int inflate_bounded(const unsigned char* src, unsigned char* dst, int n, uint32_t area,
                    uint32_t* produced) {
    /* A fresh decompressor for every call: the arena is emptied, the stream record cleared. */
    zarena_used = 0;
    memset(&zstream, 0, sizeof zstream);
    *produced = 0;

    if (n < 3 || src[0] != kMethodDeflate) {
        return -1;
    }
    const uint32_t length = static_cast<uint32_t>(n);
    if (inflateCksum != 0 && ones_complement_sum(src, length) != 0xFFFFu) {
        return -1;
    }

    uint64_t limit = static_cast<uint64_t>(length - 3) * kMaxExpansion;
    if (limit > area) {
        limit = area;
    }
    zstream.zalloc = arena_alloc;
    zstream.zfree = arena_free;
    zstream.opaque = Z_NULL;
    zstream.next_in = const_cast<Bytef*>(src + 1);
    zstream.avail_in = length - 3;
    zstream.next_out = dst;
    zstream.avail_out = static_cast<uInt>(limit);
    if (inflateInit(&zstream) != Z_OK) {
        return -1;
    }

    const int report = z_inflate(&zstream, Z_NO_FLUSH);
    *produced = static_cast<uint32_t>(limit) - zstream.avail_out;
    switch (report) {
        case Z_STREAM_END:
            return z_inflateEnd(&zstream) == Z_OK ? 0 : -1;
        case Z_OK: /* progress without reaching the end: input used up or output limit met */
            return 0;
        default:
            return -1;
    }
}

/* ============================================================================================
 * System symbol table from the ROM image
 * ========================================================================================== */

constexpr uint32_t kSymbolRecordBytes = 16;

uint32_t read_word(const void* p) {
    uint32_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

/* True when [p, end) holds a terminated text starting at p. */
bool terminated_text_in(uintptr_t p, uintptr_t begin, uintptr_t end) {
    if (p < begin || p >= end) {
        return false;
    }
    for (const char* c = reinterpret_cast<const char*>(p); c != reinterpret_cast<const char*>(end); ++c) {
        if (*c == '\0') {
            return true;
        }
    }
    return false;
}

/* ============================================================================================
 * Camera detection and the load sequence
 * ========================================================================================== */

void read_product_text(const char* item, char* field) {
    unsigned char record[PARM_RECORD_BYTES];
    memset(record, 0, sizeof record);
    const int status = PARMGetProductInfo(item, record);
    memset(field, 0, kTextField);
    if ((status & 0xFFFF) == 0) {
        const char* text = reinterpret_cast<const char*>(record + PARM_RECORD_TEXT_OFFSET);
        for (int i = 0; i < kTextField - 1 && text[i] != '\0'; ++i) {
            field[i] = text[i];
        }
    }
}

struct CameraRow {
    const char* vendor;
    const char* product; /* null: any product of that vendor not listed above it */
    int type;
};

constexpr const char* kKodak = "Eastman Kodak Company";
constexpr CameraRow kCameraTable[] = {
    {kKodak, "KODAK DIGITAL SCIENCE DC220", 5},
    {kKodak, "KODAK DIGITAL SCIENCE DC260", 5},
    {kKodak, "KODAK DC265 ZOOM DIGITAL CAMERA", 0},
    {kKodak, "KODAK DC290 ZOOM DIGITAL CAMERA", 1},
    {kKodak, nullptr, 1},
    {"Hewlett Packard", "HP PhotoSmart C500", 2},
    {"Minolta Co., Ltd.", "Dimage EX", 3},
};

void detect_camera_type() {
    read_product_text("vdid", vendor);
    read_product_text("ptid", product);
    for (const CameraRow& row : kCameraTable) {
        if (strcmp(vendor, row.vendor) == 0 &&
            (row.product == nullptr || strcmp(product, row.product) == 0)) {
            camera_type = row.type;
            return;
        }
    }
}

void load_one(const char* path) {
    const int fd = open(path, 0, 0);
    loadModule(fd, LOAD_ALL_SYMBOLS);
    close(fd);
}

void load_every_entry(const char* dir) {
    vx_DIR* d = opendir(dir);
    if (d == nullptr) {
        return;
    }
    const size_t dir_length = strlen(dir);
    char path[kPathBytes];
    while (struct vx_dirent* e = readdir(d)) {
        /* An entry whose path does not fit the buffer cannot be named: it is passed over. */
        if (dir_length + strlen(e->d_name) + 1 > sizeof path) {
            continue;
        }
        strcpy(path, dir);
        strcat(path, e->d_name);
        load_one(path);
    }
    closedir(d);
}

/* Stores the address of `table` into the pointer variable `pointer`, when both are known. */
void bind(const char* pointer, const char* table) {
    char* pointer_address = nullptr;
    char* table_address = nullptr;
    SYM_TYPE type = 0;
    if (symFindByName(sysSymTbl, pointer, &pointer_address, &type) != OK ||
        symFindByName(sysSymTbl, table, &table_address, &type) != OK ||
        pointer_address == nullptr) {
        return;
    }
    memcpy(pointer_address, &table_address, sizeof table_address);
}

bool firmware_creates_symtbl() { return &CreateSymtbl != nullptr; }
bool firmware_empties_symtbl() { return &EmptySymtbl != nullptr; }

/* ============================================================================================
 * Splash pictures
 * ========================================================================================== */

enum class Layout { Kodak, Dcam };

/* Unpacks a picture of 3-byte groups and writes it, 4 bytes a group, into a new LCD frame. */
void display_splash(const unsigned char* picture, int picture_length, uint32_t groups,
                    Layout layout) {
    const uint32_t frame_bytes = groups * 4;
    const uint32_t unpacked_bytes = groups * 3;
    MMNewAlignedPtr(frame_bytes, 16, &gLCD_splash_buffer);
    unsigned char* frame = static_cast<unsigned char*>(gLCD_splash_buffer);
    if (frame == nullptr) {
        return; /* no frame: no splash; the load sequence goes on */
    }
    splash_unpack_buffer = static_cast<unsigned char*>(malloc(unpacked_bytes));
    if (splash_unpack_buffer == nullptr) {
        return; /* the frame stays in gLCD_splash_buffer and is released by entry() */
    }
    uint32_t produced;
    inflate_bounded(picture, splash_unpack_buffer, picture_length, unpacked_bytes, &produced);

    const unsigned char* in = splash_unpack_buffer;
    unsigned char* out = frame;
    for (uint32_t g = 0; g < groups; ++g, in += 3, out += 4) {
        if (layout == Layout::Kodak) { /* (b0, b1, b2) -> (b0, b1, b2, b1) */
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = in[1];
        } else { /* (b0, b1, b2) -> (b1, b2, b1, b0) */
            out[0] = in[1];
            out[1] = in[2];
            out[2] = in[1];
            out[3] = in[0];
        }
    }
    free(splash_unpack_buffer);
    splash_unpack_buffer = nullptr;

    LMSetupBuffers(frame, frame, 0);
    LMEnableLCDController();
    if (layout == Layout::Dcam) {
        LMSwitchBuffer(frame);
    }
}

} // namespace

extern "C" {

/* ============================================================================================
 * Exported routines
 * ========================================================================================== */

int inflate(const unsigned char* src, unsigned char* dst, int n) {
    uint32_t produced;
    return inflate_bounded(src, dst, n, 0xFFFFFFFFu, &produced);
}

int MyCreateSymtblA(void) {
    /* The records of the buffer are linked into the table in place. Unpacking again while that
     * table still holds them would rewrite their link words under it (lookups that never end);
     * a table that already holds this buffer's records is already filled. */
    if (buffer_records_in_table()) {
        return filled_result;
    }
    filled_table = nullptr;
    filled_first = nullptr;
    const uint32_t count = rom_symbol_count;
    const unsigned char* record =
        reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(rom_symbol_image));
    const int length = static_cast<int>(rom_symbol_image_length);

    if (symTblPtr == nullptr) {
        symTblPtr = static_cast<char*>(malloc(ROM_SYMBOL_FIXED_AREA_BYTES));
        if (symTblPtr == nullptr) {
            symTblPtr = reinterpret_cast<char*>(static_cast<uintptr_t>(ROM_SYMBOL_FIXED_AREA));
        }
    }
    uint32_t produced;
    inflate_bounded(record + 4, reinterpret_cast<unsigned char*>(symTblPtr), length,
                    ROM_SYMBOL_FIXED_AREA_BYTES, &produced);

    const uint32_t array_offset = read_word(record);
    const uintptr_t image = reinterpret_cast<uintptr_t>(symTblPtr);
    vxSymTblPtr = reinterpret_cast<char*>(static_cast<uint32_t>(image + array_offset));

    /* Names are relocated from the image's home address to the buffer; the distance wraps
     * modulo 2^32 like the processor's address arithmetic, and is 0 in the fixed area. */
    const uint32_t distance = static_cast<uint32_t>(image) - ROM_SYMBOL_FIXED_AREA;
    int result = -1;
    for (uint32_t i = 0; i < count; ++i) {
        /* Only whole records inside the unpacked image are used, and only names that are
         * terminated texts inside it; anything else ends the filling like a failed addition. */
        const uint64_t at = static_cast<uint64_t>(array_offset) + static_cast<uint64_t>(i) * kSymbolRecordBytes;
        if (array_offset % 4 != 0 || at + kSymbolRecordBytes > produced) {
            result = -1;
            break;
        }
        SYMBOL* symbol = reinterpret_cast<SYMBOL*>(symTblPtr + at);
        const uint32_t name = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(symbol->name)) + distance;
        if (!terminated_text_in(name, image, image + produced)) {
            result = -1;
            break;
        }
        symbol->name = reinterpret_cast<char*>(static_cast<uintptr_t>(name));
        result = symTblAdd(sysSymTbl, symbol);
        if (result == -1) {
            break;
        }
        if (i == 0) {
            filled_first = symbol;
        }
    }
    filled_table = sysSymTbl;
    filled_result = result;
    return result;
}

int MyCreateSymtbl(void) {
    /* A table this routine made before (called twice) is replaced, not left behind; a table
     * that someone else made is left alone as before. */
    if (sysSymTbl != nullptr && sysSymTbl == created_table) {
        symTblDelete(sysSymTbl);
        if (filled_table == sysSymTbl) {
            filled_table = nullptr;
        }
        sysSymTbl = nullptr;
    }
    sysSymTbl = symTblCreate(8, 1, memSysPartId);
    created_table = sysSymTbl;
    if (sysSymTbl == nullptr) {
        return -1;
    }
    return MyCreateSymtblA();
}

int MyEmptySymtbl(void) {
    const int result = symTblDelete(sysSymTbl);
    if (filled_table == sysSymTbl) {
        filled_table = nullptr;
    }
    sysSymTbl = nullptr;
    if (symTblPtr != nullptr &&
        reinterpret_cast<uintptr_t>(symTblPtr) != ROM_SYMBOL_FIXED_AREA) {
        free(symTblPtr);
        symTblPtr = nullptr;
    }
    return result;
}

void Display_Splash_Kodak(void) {
    display_splash(splash, SPLASH_LENGTH, SPLASH_KODAK_ROWS * SPLASH_KODAK_GROUPS, Layout::Kodak);
}

void Display_Splash_DCAM(void) {
    display_splash(splash2, SPLASH2_LENGTH, SPLASH_DCAM_ROWS * SPLASH_DCAM_GROUPS, Layout::Dcam);
}

void Load_Directory(const char* dir) { load_every_entry(dir); }

int entry(void) {
    detect_camera_type();

    if (camera_type == 0 || camera_type == 1 || camera_type == 5) {
        Display_Splash_Kodak();
    } else if (camera_type == 2 || camera_type == 3) {
        Display_Splash_DCAM();
    }

    if (firmware_creates_symtbl()) {
        if (camera_type == 1) {
            MyCreateSymtbl();
        } else {
            CreateSymtbl();
        }
    }

    load_one(kKivoCore);
    load_every_entry(kSoundDir);
    load_every_entry(kCpuDir);
    load_one(kSoundInterface);
    bind("sndintf", "xsndintf");
    load_one(kCpuTable);
    bind("cpuintf", "_cpuintf");
    load_every_entry(kDriverDir);
    load_one(kDriverTable);
    bind("drivers", "_drivers");

    char* start = nullptr;
    SYM_TYPE type = 0;
    const bool have_start = symFindByName(sysSymTbl, "entry", &start, &type) == OK && start != nullptr;

    if (firmware_empties_symtbl()) {
        if (camera_type == 1) {
            MyEmptySymtbl();
        } else {
            EmptySymtbl();
        }
    }

    if (gLCD_splash_buffer != nullptr) {
        MMDisposePtr(gLCD_splash_buffer);
    }

    if (!have_start) {
        return -1; /* no emulator to start */
    }
    return reinterpret_cast<int (*)(void)>(start)();
}

} // extern "C"

/* Application shell of the player: entry and camera model detection, the button event handler
 * (which also switches the camera off on the power control of each camera family), and the
 * play-list loop that walks "/B/" and turns button events into playback commands. */
#include "player/app/main.h"

#include "platform/digita.h"
#include "platform/vxworks.h"
#include "player/audio_out/digita_sysdep_sound.h"
#include "player/playback/MP3Task.h"

extern "C" {
int camera_type = CAMERA_NONE;
uint8_t altAppID = 0;
int mainLoopTaskID = 0;
uint16_t lastButtonID = 0;
uint16_t lastButtonState = 0;
vx_DIR* b = nullptr;
char dname[PLAYLIST_PATH_BYTES];
char fname[PLAYLIST_PATH_BYTES];
int quitting = 0;
}

namespace {

constexpr int kPollTicks = 10;
constexpr int kEventIdleTicks = 30;
constexpr int kStartupPollTicks = 20;
constexpr int kPowerDownSleepTicks = 10;
/* A pass that started nothing sleeps this long before the next: at priority 30 a busy loop
 * would starve the playback task. */
constexpr int kEmptyPassTicks = 30;
constexpr int kEventHandlerPriority = 29;
constexpr int kMainLoopPriority = 30;
constexpr int kMainLoopStack = 4096;
constexpr int kLedCode = 0x200;

/* Button controls. */
constexpr uint16_t kButtonKind = EM_EVENT_KIND_BUTTON;
constexpr uint16_t kClass0Power = 11, kClass0Stop = 14, kClass0Pause = 12;
constexpr uint16_t kClass1Power = 24, kClass1Stop = 23, kClass1Pause = 9;

/* Reads a product-information item into a 32-byte text buffer; an unreadable item is the empty
 * text. The copy is bounded: the record holds at most 31 characters and a terminator. */
void ReadProductText(const char* item, char text[32]) {
    unsigned char record[PARM_RECORD_BYTES];
    memset(record, 0, sizeof record);
    memset(text, 0, 32);
    if ((PARMGetProductInfo(item, record) & 0xFFFF) == 0) {
        const char* value = (const char*)record + PARM_RECORD_TEXT_OFFSET;
        for (int i = 0; i < 31 && value[i] != 0; i++) text[i] = value[i];
    }
}

/* The codec routines of each camera family, handed to the audio output once at start. */
constexpr sysdep_codec_routines kClass0Codec = {sndOpenCodec,      sndConfigureCodec, sndHWSetBilevelVolume,
                                                sndHWPowerCodec,   sndMuteAudio,      sndInitCodecTransmit,
                                                sndCloseCodecTransmit, sndCloseCodec};
constexpr sysdep_codec_routines kClass1Codec = {AUDOpenCodec,      AUDConfigureCodec, AUDHWSetBilevelVolume,
                                                AUDPowerCodec,     AUDMuteAudio,      AUDInitCodecTransmit,
                                                AUDCloseCodecTransmit, AUDCloseCodec};

bool Is(const char* text, const char* name) { return strcmp(text, name) == 0; }

uint16_t EventField(const void* event, int offset) {
    uint16_t v;
    memcpy(&v, (const unsigned char*)event + offset, 2);
    return v;
}

[[noreturn]] void PowerDown(int (*service)(int)) {
    taskSuspend(mainLoopTaskID);
    service(0);
    for (;;) taskDelay(kPowerDownSleepTicks);
}

/* One poll of the track loop: every test reads the globals afresh, every button test needs the
 * control pressed, and a command clears lastButtonID so that one event gives one command. */
/* The rows of Poll: a pressed control of the camera's class, in the given playback state (or
 * any, kAnyState), gives the command. */
constexpr int kAnyState = -1;
struct PollRow {
    int camera;
    uint16_t control;
    int state;
    int (*command)(void);
};
constexpr PollRow kPollRows[] = {
    {CAMERA_DC220_DC260_DC265, kClass0Stop, kAnyState, StopPlaying},
    {CAMERA_DC220_DC260_DC265, kClass0Pause, MP3_STATE_PAUSED, ResumePlaying},
    {CAMERA_DC220_DC260_DC265, kClass0Pause, MP3_STATE_PLAYING, PausePlaying},
    {CAMERA_DC290, kClass1Stop, kAnyState, StopPlaying},
    {CAMERA_DC290, kClass1Pause, MP3_STATE_PAUSED, ResumePlaying},
    {CAMERA_DC290, kClass1Pause, MP3_STATE_PLAYING, PausePlaying},
};

void Poll() {
    if (quitting != 0) StopPlaying();
    for (const PollRow& row : kPollRows) {
        if (lastButtonState != 0 && lastButtonID == row.control && camera_type == row.camera &&
            (row.state == kAnyState || MP3TaskState == row.state)) {
            row.command();
            lastButtonID = 0;
        }
    }
}

bool EngineEnded() { return MP3TaskState == MP3_STATE_SHUTDOWN || MP3TaskState == MP3_STATE_ENDED; }

/* Builds fname from dname and an entry name; false (fname untouched) when the full path would
 * not fit, so that a long name is never cut into another file's name. */
bool BuildPath(const char* name) {
    size_t dl = strlen(dname), nl = strlen(name);
    if (dl + nl + 1 > PLAYLIST_PATH_BYTES) return false;
    memcpy(fname, dname, dl);
    memcpy(fname + dl, name, nl + 1);
    return true;
}

} // namespace

extern "C" {

int detect_camera_type(void) {
    char vendor[32], product[32];
    ReadProductText("vdid", vendor);
    ReadProductText("ptid", product);
    if (Is(vendor, "Eastman Kodak Company")) {
        if (Is(product, "KODAK DIGITAL SCIENCE DC220") || Is(product, "KODAK DIGITAL SCIENCE DC260") ||
            Is(product, "KODAK DC265 ZOOM DIGITAL CAMERA")) {
            camera_type = CAMERA_DC220_DC260_DC265;
        } else {
            camera_type = CAMERA_DC290; /* the DC290 and every other Kodak model */
        }
    } else if (Is(vendor, "Hewlett Packard")) {
        if (Is(product, "HP PhotoSmart C500")) camera_type = CAMERA_HP_C500;
    } else if (Is(vendor, "Minolta Co., Ltd.")) {
        if (Is(product, "Dimage EX")) camera_type = CAMERA_DIMAGE_EX;
    } else if (Is(vendor, "Hewlett-Packard")) {
        camera_type = CAMERA_HP_PENTAX;
    } else if (Is(vendor, "PENTAX")) {
        if (Is(product, "PENTAX EI-200") || Is(product, "PENTAX EI-2000")) camera_type = CAMERA_HP_PENTAX;
    } else {
        camera_type = CAMERA_NONE;
    }
    return camera_type;
}

void eventHandlerTask(void) {
    taskPrioritySet(taskIdSelf(), kEventHandlerPriority);
    for (;;) {
        void* event = nullptr;
        if ((EMGetEvent(altAppID, &event) & 0xFFFF) != 0) {
            taskDelay(kEventIdleTicks);
            continue;
        }
        if (EventField(event, EM_EVENT_KIND_OFFSET) == kButtonKind) {
            lastButtonState = EventField(event, EM_EVENT_STATE_OFFSET); /* the state first, then the id */
            lastButtonID = EventField(event, EM_EVENT_CONTROL_OFFSET);
            if (lastButtonID == kClass0Power && lastButtonState != 0 && camera_type == CAMERA_DC220_DC260_DC265)
                PowerDown(PMPowerDown);
            if (lastButtonID == kClass1Power && lastButtonState == 0 && camera_type == CAMERA_DC290)
                PowerDown(SUPowerDown);
        }
        EMReleaseEventRecord(event);
    }
}

int entry(void) {
    detect_camera_type();
    if (camera_type == CAMERA_DC290) {
        sysdep_audio_set_codec(&kClass1Codec);
        CMInit();
        HYInit();
    } else if (camera_type == CAMERA_DC220_DC260_DC265) {
        sysdep_audio_set_codec(&kClass0Codec);
        MPUInit();
        while (smMconStat == 0) taskDelay(kStartupPollTicks);
    } else {
        return 0;
    }
    MPUSetLED(kLedCode);
    AMGetSelfAppID(&altAppID);
    EMOpen(altAppID, 0);
    mainLoopTaskID = taskSpawn("MainLoopTask", kMainLoopPriority, 0, kMainLoopStack,
                               reinterpret_cast<FUNCPTR>(reinterpret_cast<void (*)(void)>(mainLoopTask)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    eventHandlerTask();
    return 0;
}

void openDirectory(const char* path) {
    b = opendir(path);
    strncpy(dname, path, PLAYLIST_PATH_BYTES - 1);
    dname[PLAYLIST_PATH_BYTES - 1] = 0;
}

void closeDirectory(void) {
    if (b != nullptr) {
        closedir(b);
        b = nullptr;
    }
}

/* The next entry whose full path fits and that can be opened; others are passed over. */
char* getNextDirectoryEntry(void) {
    if (b == nullptr) return nullptr;
    for (;;) {
        struct vx_dirent* e = readdir(b);
        if (e == nullptr) return nullptr;
        if (!BuildPath(e->d_name)) continue;
        int fd = open(fname, 0, 0);
        if (fd < 0) continue;
        close(fd);
        return fname;
    }
}

int isMP3File(const char* name) {
    const char* dot = strrchr(name, '.');
    if (dot == nullptr) return 0;
    return strcmp(dot + 1, "MP3") == 0 ? 1 : 0;
}

/* Paths longer than the start command carries are passed over too. */
char* getNextMP3DirectoryEntry(void) {
    for (;;) {
        char* path = getNextDirectoryEntry();
        if (path == nullptr) return nullptr;
        if (isMP3File(path) && strlen(path) <= MP3_PATH_MAX) return path;
    }
}

int mainLoopTask(void) {
    MP3TaskInit();
    while (quitting == 0 && !EngineEnded()) {
        openDirectory("/B/");
        int started = 0;
        for (char* path = getNextMP3DirectoryEntry(); path != nullptr; path = getNextMP3DirectoryEntry()) {
            /* After a quit no further file starts: the rest of the pass is passed over. */
            if (quitting != 0) break;
            int startsBefore = MP3StartsDone;
            StartPlaying(path);
            started++;
            /* Wait for the start: playing, or the engine's verdict on this start (it failed, or the
             * file was already over between two polls), or the engine gone for good. */
            while (MP3TaskState != MP3_STATE_PLAYING && MP3StartsDone == startsBefore && !EngineEnded())
                taskDelay(kPollTicks);
            while (MP3TaskState != MP3_STATE_IDLE && !EngineEnded()) {
                taskDelay(kPollTicks);
                Poll();
            }
            if (EngineEnded()) break;
        }
        closeDirectory();
        if (started == 0 && quitting == 0) taskDelay(kEmptyPassTicks);
    }
    /* The engine that has shut down for good (out of memory, or a quit sent from elsewhere) reads
     * no more commands; otherwise it is told to quit. */
    if (!EngineEnded()) StopMP3();
    quitting = 2;
    return 0;
}

} // extern "C"

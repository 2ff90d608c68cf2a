// The player's globals as a test sees them: reset to their initial values between scenarios,
// and the addresses that label the codec's segment log (silence buffer, cache entries).
#include "tests/player/player_globals.h"

// Has to stand above the player and platform headers, because a macro affects only the text that
// follows it.
#define PLATFORM_HOSTED_NAMES 1
#include "player/app/main.h"
#include "player/audio_out/digita_sysdep_sound.h"
#include "player/playback/MP3Task.h"
#include "platform/digita.h"

namespace playertest {

// Only assigns values: nothing is freed, closed or stopped here, so the tasks using these globals
// must be gone first. A global added to the player needs a line here, or its value leaks into the
// next scenario.
void ResetPlayerGlobals() {
    camera_type = CAMERA_NONE;
    altAppID = 0;
    mainLoopTaskID = 0;
    lastButtonID = 0;
    lastButtonState = 0;
    b = nullptr;
    dname[0] = fname[0] = 0;
    quitting = 0;
    MP3MsgQ = 0;
    MP3TaskID = 0;
    MP3TaskState = MP3_STATE_STARTING;
    // 0 could be a valid descriptor, so -1 stands for no open file.
    MP3InFile = -1;
    bs_buffer = bs_bufptr = pcm_buffer = nullptr;
    bs_bufbytes = 0;
    pcm_bufbytes = 0;
    MilliFramesPerSecond = 0;
    MP3StartsDone = 0;
    MP3LastStart = MP3_START_FAILED;
    memset(stream_cache, 0, sizeof stream_cache);
    nextStream = curStream = 0;
    current_sound_playing = nullptr;
    codec_on = 0;
    new_audio = sound_isr = CODEC_available = all_caches_empty = shutdown_task = nullptr;
    immr_base = tx_bd = nullptr;
    sysdep_audio_codec = nullptr;
    memset(&MP3Format, 0, sizeof MP3Format);
}

// Matches only the exact start of a buffer; an address inside one is labelled "other". The index
// tells which cache entry it was and is -1 for the rest.
BufferLabel LabelOf(uint32_t address) {
    uintptr_t a = address;
    if (a == (uintptr_t)no_sound_cache) return {"silence", -1};
    for (int i = 0; i < STREAM_CACHE_ENTRIES; i++)
        if (a == (uintptr_t)stream_cache[i].cache_samples) return {"cache", i};
    return {"other", -1};
}

int Quitting() { return quitting; }
void SetQuitting(int v) { quitting = v; }
int TaskState() { return MP3TaskState; }
int StartsDone() { return MP3StartsDone; }
int MilliFrames() { return MilliFramesPerSecond; }
int Entry() { return entry(); }

void UseClass1Codec() {
    // Static, so the pointer passed on stays valid after the return. The initialisers are
    // positional and must follow the field order of the struct.
    static const sysdep_codec_routines kAud = {AUDOpenCodec,  AUDConfigureCodec,    AUDHWSetBilevelVolume,
                                               AUDPowerCodec, AUDMuteAudio,         AUDInitCodecTransmit,
                                               AUDCloseCodecTransmit, AUDCloseCodec};
    // ResetPlayerGlobals() undoes this choice, so call this after it.
    camera_type = CAMERA_DC290;
    sysdep_audio_set_codec(&kAud);
}

} // namespace playertest

/* Audio output: the stream cache ring, the codec power sequences, the sound task "StreamSound"
 * and the SMC2 transmit interrupt.
 *
 * Principle of operation. The playback task copies each PCM block into the next free entry of
 * the ring (sysdep_audio_play) and counts it in new_audio. The sound task, at priority 3, takes
 * the next queued entry (or the silence buffer when none is queued), points the SMC2 transmit
 * buffer descriptor at it, starts the transmitter and sleeps on sound_isr until the transmit
 * interrupt says the buffer has gone out; the interrupt also frees the entry that was sent.
 * CODEC_available is held around every programming of the transmitter: holding it from outside
 * is how a pause stops the output between two buffers, and the power-down takes it too. */
#include "player/audio_out/digita_sysdep_sound.h"

#include "platform/mpc8xx.h"

extern "C" {
STREAM_CACHE stream_cache[STREAM_CACHE_ENTRIES];
int nextStream = 0;
int curStream = 0;
STREAM_CACHE* current_sound_playing = nullptr;
uint16_t codec_on = 0;
SEM_ID new_audio = nullptr;
SEM_ID sound_isr = nullptr;
SEM_ID CODEC_available = nullptr;
SEM_ID all_caches_empty = nullptr;
SEM_ID shutdown_task = nullptr;
uint16_t no_sound_cache[NO_SOUND_BYTES / 2];
uint8_t* immr_base = nullptr;
uint8_t* tx_bd = nullptr;
const sysdep_codec_routines* sysdep_audio_codec = nullptr;
}

namespace {

constexpr uint16_t kBdStatusReady = BD_READY | BD_WRAP | BD_INTERRUPT | BD_LAST; /* 0xB800 */
constexpr uint8_t kSmcEventsAll = 0xFF;
constexpr uint8_t kSmcMaskTxAndError = SMCE_TXE | SMCE_TX; /* 0x12 */

/* Programs the descriptor (length and address first, the status word with its ready bit last),
 * clears every pending event, unmasks TX and TXE and starts the transmitter. The caller holds
 * CODEC_available. */
void StartBuffer(uint16_t bytes, const void* data) {
    immr_write16(tx_bd + BD_LENGTH_OFFSET, bytes);
    immr_write32(tx_bd + BD_ADDRESS_OFFSET, (uint32_t)(uintptr_t)data);
    immr_write16(tx_bd + BD_STATUS_OFFSET, kBdStatusReady);
    immr_write8(immr_base + IMMR_SMCE2, kSmcEventsAll);
    immr_write8(immr_base + IMMR_SMCM2, kSmcMaskTxAndError);
    immr_write16(immr_base + IMMR_SMCMR2, SMCMR2_TRANSPARENT_TX);
}

void DrainNewAudio() {
    while (semTake(new_audio, NO_WAIT) == OK) {
    }
}

/* Ring reset: both indices to 0, every entry cleared to 8192 bytes of zeros; the entry
 * semaphores are created (construct) or deleted (remove). */
void ResetRing(bool construct) {
    nextStream = 0;
    curStream = 0;
    for (STREAM_CACHE& entry : stream_cache) {
        entry.cache_bytes = 8192;
        memset(entry.cache_samples, 0, sizeof entry.cache_samples);
        if (construct) {
            entry.cache_sem = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
        } else {
            if (entry.cache_sem != nullptr) semDelete(entry.cache_sem);
            entry.cache_sem = nullptr;
        }
    }
    current_sound_playing = nullptr;
    semGive(all_caches_empty);
}

} // namespace

extern "C" {

void sysdep_audio_construct_caches(void) { ResetRing(true); }

void sysdep_audio_remove_caches(void) { ResetRing(false); }

void sysdep_audio_set_codec(const sysdep_codec_routines* routines) { sysdep_audio_codec = routines; }

void sysdep_audio_turnonCODEC(void) {
    if (codec_on) return;
    codec_on = 1;
    if (const sysdep_codec_routines* c = sysdep_audio_codec) {
        c->open_codec();
        c->configure_codec(1); /* 11025 Hz */
        taskDelay(1);
        c->set_bilevel_volume(2);
        c->power_codec(2);
        taskDelay(7);
        c->mute_audio(0); /* sound on */
        c->init_codec_transmit();
    }
    intConnect(IV_SMC2_TRANSMIT, sysInterruptHandler, 0);
    semGive(CODEC_available);
}

void sysdep_audio_shutdownCODEC(void) {
    if (!codec_on) return;
    semTake(CODEC_available, WAIT_FOREVER); /* until no buffer is being programmed */
    if (const sysdep_codec_routines* c = sysdep_audio_codec) {
        c->close_codec_transmit();
        c->mute_audio(1); /* sound off */
        c->close_codec();
    }
    codec_on = 0;
    if (sound_isr != nullptr) semGive(sound_isr); /* a sound task waiting for its buffer goes on */
    if (current_sound_playing != nullptr) {
        semGive(current_sound_playing->cache_sem);
        current_sound_playing = nullptr;
    }
    /* CODEC_available stays taken until the next power-up. */
}

void sysdep_audio_init(void) {
    DrainNewAudio();
    sysdep_audio_construct_caches();
    sysdep_audio_turnonCODEC();
}

int sysdep_audio_play(short* samples, int count) {
    /* A cache entry holds 8192 samples; a larger count is cut to what fits. */
    if (count < 0) count = 0;
    if (count > STREAM_CACHE_SAMPLES) count = STREAM_CACHE_SAMPLES;
    STREAM_CACHE& entry = stream_cache[nextStream];
    semTake(entry.cache_sem, WAIT_FOREVER); /* free once its last block has been sent */
    memcpy(entry.cache_samples, samples, (size_t)count * 2);
    /* Halve with a logical shift: the top bit of every word sent to the codec is 0. */
    for (int i = 0; i < count; i++) entry.cache_samples[i] = (uint16_t)(entry.cache_samples[i] >> 1);
    entry.cache_bytes = 2 * count;
    nextStream = nextStream == STREAM_CACHE_ENTRIES - 1 ? 0 : nextStream + 1;
    semGive(new_audio);
    semTake(all_caches_empty, NO_WAIT); /* the ring is no longer drained */
    return count;
}

void sysdep_audio_close(void) {
    DrainNewAudio();
    sysdep_audio_shutdownCODEC();
    sysdep_audio_remove_caches();
}

void sysdep_audio_flush_and_close(void) {
    semTake(all_caches_empty, WAIT_FOREVER); /* given when the last block has been played */
    semGive(all_caches_empty);
    sysdep_audio_shutdownCODEC();
    sysdep_audio_remove_caches();
}

int sysdep_audio_played_out(int ticks) {
    if (semTake(all_caches_empty, ticks) != OK) return 0;
    semGive(all_caches_empty);
    return 1;
}

void sysdep_audio_pauseCODEC(void) { semTake(CODEC_available, WAIT_FOREVER); }

void sysdep_audio_resumeCODEC(void) { semGive(CODEC_available); }

void sysdep_audio_shutdown(void) {
    if (!codec_on) sysdep_audio_turnonCODEC(); /* releases a sound task waiting for the codec */
    semGive(shutdown_task);
}

void SetupGlobals(void) {
    new_audio = semCCreate(SEM_Q_PRIORITY, 0);
    sound_isr = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    CODEC_available = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    all_caches_empty = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    shutdown_task = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    memset(no_sound_cache, 0, sizeof no_sound_cache);
    immr_base = (uint8_t*)vxImmrGet();
    tx_bd = immr_base + IMMR_SMC2_TXBD;
    codec_on = 0;
}

void UnsetGlobals(void) {
    semDelete(new_audio);
    semDelete(sound_isr);
    semDelete(CODEC_available);
    semDelete(all_caches_empty);
    semDelete(shutdown_task);
    new_audio = sound_isr = CODEC_available = all_caches_empty = shutdown_task = nullptr;
}

void PlaySound(void) {
    semTake(CODEC_available, WAIT_FOREVER); /* paused output or codec off */
    STREAM_CACHE* entry = &stream_cache[curStream];
    current_sound_playing = entry;
    StartBuffer((uint16_t)entry->cache_bytes, entry->cache_samples);
    curStream = curStream == STREAM_CACHE_ENTRIES - 1 ? 0 : curStream + 1;
    semGive(CODEC_available);
}

void PlayNoSound(void) {
    semTake(CODEC_available, WAIT_FOREVER);
    current_sound_playing = nullptr;
    StartBuffer(NO_SOUND_BYTES, no_sound_cache);
    semGive(CODEC_available);
}

void sysInterruptHandler(void) {
    immr_write32(immr_base + IMMR_CISR, CISR_SMC2);
    uint8_t events = immr_read8(immr_base + IMMR_SMCE2);
    uint8_t ack = events;
    /* One event acknowledged per interrupt, in the order RX, TX, TXE, BSY. An error or busy
     * event also masks itself until the next buffer start unmasks it again. */
    if (events & SMCE_RX) {
        ack = SMCE_RX;
    } else if (events & SMCE_TX) {
        ack = SMCE_TX;
    } else if (events & SMCE_TXE) {
        ack = SMCE_TXE;
        immr_write8(immr_base + IMMR_SMCM2, (uint8_t)(immr_read8(immr_base + IMMR_SMCM2) & ~SMCE_TXE));
    } else if (events & SMCE_BSY) {
        ack = SMCE_BSY;
        immr_write8(immr_base + IMMR_SMCM2, (uint8_t)(immr_read8(immr_base + IMMR_SMCM2) & ~SMCE_BSY));
    }
    immr_write8(immr_base + IMMR_SMCE2, ack);
    if (sound_isr != nullptr) semGive(sound_isr);
    if (current_sound_playing != nullptr) {
        semGive(current_sound_playing->cache_sem);
        current_sound_playing = nullptr;
    }
}

int DigitaSoundTask(void) {
    SetupGlobals();
    for (;;) {
        if (semTake(shutdown_task, NO_WAIT) == OK) break;
        if (semTake(new_audio, NO_WAIT) == OK) {
            PlaySound();
        } else {
            PlayNoSound();
            semGive(all_caches_empty); /* the ring has been drained */
        }
        if (sound_isr != nullptr && codec_on) semTake(sound_isr, WAIT_FOREVER);
    }
    sysdep_audio_shutdownCODEC();
    sysdep_audio_remove_caches();
    UnsetGlobals();
    return 0;
}

} // extern "C"

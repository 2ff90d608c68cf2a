/* Playback engine: the command queue "MP3Q", the five commands and the playback task "MP3Task".
 *
 * The task runs a state machine (starting, idle, playing, paused, shutdown, ended). While idle or
 * paused it waits on the queue; while playing it decodes one frame per step into the PCM buffer,
 * hands full blocks to the audio output and looks at the queue without waiting. The bit-stream
 * buffer is refilled whenever fewer than kbs_trigger bytes remain. */
#include "player/playback/MP3Task.h"

#include "platform/vxworks.h"
#include "player/audio_out/digita_sysdep_sound.h"
#include "player/decoder/mp3dec.h"

extern "C" {
int MP3MsgQ = 0;
int MP3TaskID = 0;
int MP3TaskState = MP3_STATE_STARTING;
int MP3InFile = -1;
unsigned char* bs_buffer = nullptr;
unsigned char* bs_bufptr = nullptr;
int bs_bufbytes = 0;
unsigned char* pcm_buffer = nullptr;
unsigned int pcm_bufbytes = 0;
int MilliFramesPerSecond = 0;
extern const int kbs_trigger = 2500;
extern const int kpcm_trigger = PCM_BUFFER_BYTES - 5000; /* 11384 */
/* Samples per frame by layer code: reserved, Layer III, Layer II, Layer I (MPEG-1). */
extern const int frame_samples_by_layer[4] = {1, 1152, 1152, 384};
int MP3StartsDone = 0;
int MP3LastStart = MP3_START_FAILED;
}

namespace {

constexpr int kTaskPriority = 31;
constexpr int kTaskStack = 65536;
constexpr int kSoundTaskPriority = 3;
constexpr int kSoundTaskStack = 4096;
constexpr int kQueueCreate = VX_O_RDWR | VX_O_CREAT;       /* 0x202 */
constexpr int kQueueBlocking = VX_O_RDWR;                   /* 0x2 */
constexpr int kQueueNonBlocking = VX_O_RDWR | VX_O_NONBLOCK; /* 0x4002 */

int rx_queue = -1;          /* the task's own descriptor, reopened at state changes */
int first_frame_bytes = 0;  /* length of the file's first frame */
play_message last_message;  /* the last message received */

int SendCommand(int command, const char* path) {
    play_message msg;
    memset(&msg, 0, sizeof msg);
    msg.magic = MP3_MAGIC;
    msg.command = command;
    if (path != nullptr) strcpy(msg.path, path);
    return mq_send(MP3MsgQ, (const char*)&msg, sizeof msg, 0);
}

/* Receives at most one message; the command code, or 0 when nothing valid was received. */
int ReceiveCommand() {
    int got = mq_receive(rx_queue, (char*)&last_message, sizeof last_message, nullptr);
    if (got <= 0 || last_message.magic != MP3_MAGIC) return 0;
    return last_message.command;
}

bool Reopen(int flags) {
    mq_close(rx_queue);
    rx_queue = mq_open(MP3_QUEUE_NAME, flags);
    return rx_queue != -1;
}

/* ---- The bit stream ------------------------------------------------------------------------
 * The start finds the first frame behind a leading ID3v2 tag (by the tag's declared size, even
 * when the tag is larger than the buffer), takes the first sync candidate when its header is
 * usable and otherwise a later one that a second header confirms; a header result of 0 or below
 * is no header. A frame the decoder refuses mid-file makes the stream search forward for the next
 * header of the same kind instead of offering the same bytes again. */
unsigned char first_sync[2]; /* the first frame's sync, id and layer bits */

bool SameKind(const unsigned char* p, const unsigned char* ref) {
    return p[0] == 0xFF && (p[1] & 0xFE) == (ref[1] & 0xFE);
}

int bs_fill();

bool SkipLeadingTag() {
    if (bs_bufbytes < 10 || memcmp(bs_bufptr, "ID3", 3) != 0) return true;
    const unsigned char* t = bs_bufptr;
    if ((t[6] | t[7] | t[8] | t[9]) & 0x80) return true; /* not a valid tag size: no tag */
    uint32_t tag = 10u + ((uint32_t)t[6] << 21 | (uint32_t)t[7] << 14 | (uint32_t)t[8] << 7 | t[9]);
    if (t[5] & 0x10) tag += 10; /* footer */
    while (tag > (uint32_t)bs_bufbytes) {
        tag -= (uint32_t)bs_bufbytes;
        bs_bufptr += bs_bufbytes;
        bs_bufbytes = 0;
        if (bs_fill() <= 0) return false;
    }
    bs_bufptr += tag;
    bs_bufbytes -= (int)tag;
    return bs_fill() >= 0;
}

int FindFirstFrame(frame_header* h) {
    if (!SkipLeadingTag()) return 0;
    int bitrate = 0, skip = -1;
    int n = head_info3(bs_bufptr, (unsigned)bs_bufbytes, h, &bitrate, &skip);
    if (n <= 0) {
        if (skip < 0) return 0; /* no sync pattern at all */
        n = 0;
        for (int i = skip + 1; i + 3 < bs_bufbytes && n == 0; i++) {
            unsigned char* p = bs_bufptr + i;
            if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) continue;
            int len = head_info(p, (unsigned)(bs_bufbytes - i), h);
            if (len <= 0) continue;
            int next = i + len + h->padding * (h->layer_code == 3 ? 4 : 1);
            if (next + 1 < bs_bufbytes && SameKind(bs_bufptr + next, p)) {
                n = len;
                skip = i;
            }
        }
        if (n == 0) return 0;
    }
    bs_bufptr += skip;
    bs_bufbytes -= skip;
    first_sync[0] = bs_bufptr[0];
    first_sync[1] = bs_bufptr[1];
    return n;
}

decode_result DecodeFrame(short* pcm) {
    decode_result r = audio_decode(bs_bufptr, pcm);
    if (r.in_bytes > 0) {
        bs_bufptr += r.in_bytes;
        bs_bufbytes -= r.in_bytes;
        return r;
    }
    int i = 1;
    while (i + 1 < bs_bufbytes && !SameKind(bs_bufptr + i, first_sync)) i++;
    if (i + 1 >= bs_bufbytes) i = bs_bufbytes > 0 ? bs_bufbytes - 1 : 0;
    bs_bufptr += i;
    bs_bufbytes -= i;
    r.in_bytes = 0;
    r.out_bytes = 0;
    return r;
}

void PublishStart(int outcome) {
    MP3LastStart = outcome;
    MP3StartsDone++;
}

int bs_fill() {
    if (bs_bufbytes < 0) bs_bufbytes = 0;
    if (bs_bufbytes >= kbs_trigger) return 0;
    memmove(bs_buffer, bs_bufptr, (size_t)bs_bufbytes);
    int got = read(MP3InFile, (char*)bs_buffer + bs_bufbytes, (size_t)(BS_BUFFER_BYTES - bs_bufbytes));
    if (got == -1) return -1;
    if (got < 0) got = 0;
    bs_bufbytes += got;
    bs_bufptr = bs_buffer;
    return got;
}

int InitializeMP3DecodingFromHeader() {
    frame_header h;
    int n = FindFirstFrame(&h);
    if (n <= 0) return 0;
    if (audio_decode_init(&h, n) == 0) return 0;
    decoder_info info;
    audio_decode_info(&info);
    /* Frames per second from the stream's own rate and the samples a frame of its layer and
     * version really holds: MPEG-2 and MPEG-2.5 Layer III frames hold 576 samples. */
    uint32_t rate = (uint32_t)sr_table[h.id & 1][h.samplerate_index & 3];
    if (h.sync_kind == 2) rate /= 2; /* MPEG-2.5 */
    uint32_t samples = (uint32_t)frame_samples_by_layer[h.layer_code & 3];
    if (h.layer_code == 1 && h.id == 0) samples /= 2;
    MilliFramesPerSecond = (int)(rate * 1000u / samples);
    return n;
}

void DumpPCMBuffer() {
    unsigned int offset = 0;
    while (pcm_bufbytes != 0) {
        if (pcm_bufbytes >= PCM_BLOCK_BYTES) {
            sysdep_audio_play((short*)(pcm_buffer + offset), PCM_BLOCK_BYTES / 2);
            pcm_bufbytes -= PCM_BLOCK_BYTES;
            offset += PCM_BLOCK_BYTES;
        } else {
            sysdep_audio_play((short*)(pcm_buffer + offset), (int)(pcm_bufbytes / 2));
            pcm_bufbytes = 0;
        }
    }
}

void CleanupPlay(unsigned char flush) {
    if (flush) {
        sysdep_audio_flush_and_close();
    } else {
        sysdep_audio_close();
    }
    if (MP3InFile >= 0) {
        close(MP3InFile);
        MP3InFile = -1;
    }
    if (bs_buffer != nullptr) {
        free(bs_buffer);
        bs_buffer = nullptr;
        bs_bufptr = nullptr;
        bs_bufbytes = 0;
    }
    if (pcm_buffer != nullptr) {
        free(pcm_buffer);
        pcm_buffer = nullptr;
        pcm_bufbytes = 0;
    }
}

/* State 1, start command. */
int StartSequence() {
    sysdep_audio_init();
    bs_buffer = (unsigned char*)malloc(BS_BUFFER_BYTES);
    if (bs_buffer == nullptr) {
        CleanupPlay(0);
        PublishStart(MP3_START_ENGINE_DOWN);
        return MP3_STATE_SHUTDOWN;
    }
    bs_bufptr = bs_buffer;
    bs_bufbytes = 0;
    pcm_buffer = (unsigned char*)malloc(PCM_BUFFER_BYTES);
    if (pcm_buffer == nullptr) {
        CleanupPlay(0);
        PublishStart(MP3_START_ENGINE_DOWN);
        return MP3_STATE_SHUTDOWN;
    }
    pcm_bufbytes = 0;
    last_message.path[MP3_PATH_BYTES - 1] = 0;
    MP3InFile = open(last_message.path, 0, 0644);
    if (MP3InFile < 0 || bs_fill() < 0 || (first_frame_bytes = InitializeMP3DecodingFromHeader()) <= 0) {
        CleanupPlay(0);
        PublishStart(MP3_START_FAILED);
        return MP3_STATE_IDLE;
    }
    if (!Reopen(kQueueNonBlocking)) {
        CleanupPlay(0);
        PublishStart(MP3_START_ENGINE_DOWN);
        return MP3_STATE_SHUTDOWN;
    }
    MP3TaskState = MP3_STATE_PLAYING; /* seen playing before the outcome is counted */
    PublishStart(MP3_START_PLAYED);
    return MP3_STATE_PLAYING;
}

/* State 2: one frame, then one look at the queue. */
int DecodingStep() {
    if (bs_fill() < 0) {
        CleanupPlay(0);
        return Reopen(kQueueBlocking) ? MP3_STATE_IDLE : MP3_STATE_SHUTDOWN;
    }
    if (bs_bufbytes < first_frame_bytes) {
        DumpPCMBuffer();
        CleanupPlay(1);
        return Reopen(kQueueBlocking) ? MP3_STATE_IDLE : MP3_STATE_SHUTDOWN;
    }
    decode_result r = DecodeFrame((short*)(pcm_buffer + pcm_bufbytes));
    if (r.in_bytes > 0) {
        pcm_bufbytes += (unsigned int)r.out_bytes;
        if (pcm_bufbytes > (unsigned int)kpcm_trigger) DumpPCMBuffer();
    }
    switch (ReceiveCommand()) {
    case MP3_CMD_PAUSE:
        sysdep_audio_pauseCODEC();
        if (!Reopen(kQueueBlocking)) {
            sysdep_audio_resumeCODEC(); /* the shutdown's clean-up needs a free output */
            return MP3_STATE_SHUTDOWN;
        }
        return MP3_STATE_PAUSED;
    case MP3_CMD_STOP:
        CleanupPlay(0);
        return Reopen(kQueueBlocking) ? MP3_STATE_IDLE : MP3_STATE_SHUTDOWN;
    case MP3_CMD_QUIT:
        return MP3_STATE_SHUTDOWN;
    default:
        return MP3_STATE_PLAYING;
    }
}

int Step(int state) {
    switch (state) {
    case MP3_STATE_STARTING: {
        struct vx_mq_attr attr;
        memset(&attr, 0, sizeof attr);
        attr.mq_maxmsg = MP3_QUEUE_DEPTH;
        attr.mq_msgsize = MP3_MESSAGE_BYTES;
        rx_queue = mq_open(MP3_QUEUE_NAME, kQueueCreate, 0, &attr);
        /* Nothing exists yet that a shutdown could release (and it would leave the codec on). */
        if (rx_queue == -1) return MP3_STATE_ENDED;
        taskSpawn("StreamSound", kSoundTaskPriority, 0, kSoundTaskStack,
                  reinterpret_cast<FUNCPTR>(reinterpret_cast<void (*)(void)>(DigitaSoundTask)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        return MP3_STATE_IDLE;
    }
    case MP3_STATE_IDLE:
        switch (ReceiveCommand()) {
        case MP3_CMD_START:
            return StartSequence();
        case MP3_CMD_QUIT:
            return MP3_STATE_SHUTDOWN;
        default:
            return MP3_STATE_IDLE;
        }
    case MP3_STATE_PLAYING:
        return DecodingStep();
    case MP3_STATE_PAUSED:
        switch (ReceiveCommand()) {
        case MP3_CMD_RESUME:
            sysdep_audio_resumeCODEC();
            if (!Reopen(kQueueNonBlocking)) {
                CleanupPlay(0);
                return MP3_STATE_SHUTDOWN;
            }
            return MP3_STATE_PLAYING;
        case MP3_CMD_STOP:
            sysdep_audio_resumeCODEC();
            CleanupPlay(0);
            return MP3_STATE_IDLE; /* the descriptor stays blocking */
        case MP3_CMD_QUIT:
            sysdep_audio_resumeCODEC();
            return MP3_STATE_SHUTDOWN;
        default:
            return MP3_STATE_PAUSED;
        }
    case MP3_STATE_SHUTDOWN:
        CleanupPlay(0);
        sysdep_audio_shutdown();
        return MP3_STATE_ENDED;
    default:
        return MP3_STATE_ENDED;
    }
}

} // namespace

extern "C" {

int MP3TaskInit(void) {
    struct vx_mq_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.mq_maxmsg = MP3_QUEUE_DEPTH;
    attr.mq_msgsize = MP3_MESSAGE_BYTES;
    MP3MsgQ = mq_open(MP3_QUEUE_NAME, kQueueCreate, 0, &attr);
    MP3TaskID = taskSpawn("MP3Task", kTaskPriority, 0, kTaskStack, reinterpret_cast<FUNCPTR>(reinterpret_cast<void (*)(void)>(MP3TaskRun)), 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0);
    return 1;
}

/* A path longer than the start command carries is refused: nothing is sent. */
int StartPlaying(const char* path) {
    if (strlen(path) > MP3_PATH_MAX) return -1;
    return SendCommand(MP3_CMD_START, path);
}
int StopPlaying(void) { return SendCommand(MP3_CMD_STOP, nullptr); }
int PausePlaying(void) { return SendCommand(MP3_CMD_PAUSE, nullptr); }
int ResumePlaying(void) { return SendCommand(MP3_CMD_RESUME, nullptr); }
int StopMP3(void) { return SendCommand(MP3_CMD_QUIT, nullptr); }

int MP3TaskRun(void) {
    MP3TaskState = MP3_STATE_STARTING;
    while (MP3TaskState != MP3_STATE_ENDED) MP3TaskState = Step(MP3TaskState);
    return 0;
}

} // extern "C"

/* Playback engine: the command queue "MP3Q", the five commands and the playback task "MP3Task".
 *
 * The task runs a state machine (starting, idle, playing, paused, shutdown, ended). While idle or
 * paused it waits on the queue; while playing it decodes one frame per step into the PCM buffer,
 * hands full blocks to the audio output and looks at the queue without waiting. The bit-stream
 * buffer is refilled whenever fewer than kbs_trigger bytes remain.
 *
 * The codec always plays at 11025 Hz. The decoder's output (a quarter of the stream's rate) goes
 * frame by frame through the rate converter (rate_convert.cpp) into blocks of 4096 samples, so
 * that every stream plays at its true speed and pitch without images or aliases. At 44.1 and
 * 48 kHz the decoder is asked to keep the codec's band (Layer III cuts its spectrum at 5282 Hz);
 * a 44.1 kHz stream's output is then already what the codec plays, or (Layers I and II) has its
 * band edge low-passed. At the end of a file the converter's tail goes out before the play-out.
 *
 * At the end of a file the task stays in the playing state while the ring plays out, one short
 * wait at a time with a look at the queue between, so that a stop, pause or quit then (and on a
 * file shorter than the ring, which is all play-out) still takes effect within one buffer. */
#include "player/playback/MP3Task.h"

#include "platform/vxworks.h"
#include "player/audio_out/digita_sysdep_sound.h"
#include "player/decoder/mp3dec.h"
#include "player/decoder/mpstream.h"
#include "player/playback/rate_convert.h"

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
extern const int kpcm_trigger = PCM_BUFFER_BYTES - 5000; /* 11384 */
int MP3StartsDone = 0;
int MP3LastStart = MP3_START_FAILED;
MP3StreamFormat MP3Format;
}

static_assert(sizeof(play_message) == MP3_MESSAGE_BYTES, "the queue's message is 136 bytes");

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
/* Set when the file's end has been reached and its last blocks are being played out: the state
 * stays playing (and pause and resume keep working) until the ring has been played. */
bool draining = false;
/* How often the drain looks at the queue while the ring plays out: well inside one buffer (a
 * block of 4096 samples lasts 22 ticks at 11025 Hz). */
constexpr int kDrainPollTicks = 2;

/* The decoder's samples pass through the converter into conv_block, which is queued whenever it
 * holds PCM_BLOCK_BYTES / 2 samples (one block per decoding step at most: a frame gives at most
 * 288 decoder samples, 1588 codec samples). */
rate_converter conv;
short conv_block[PCM_BLOCK_BYTES / 2];
int conv_fill = 0;

/* The bit stream goes through the decoder's stream driver, on this task's own buffer and counters
 * (bs_buffer, bs_bufptr, bs_bufbytes): it refills below kbs_trigger bytes, finds the first frame
 * behind leading tags and junk, and searches for the next header after a refused frame. */
mpstream stream;

int ReadInFile(void*, unsigned char* dst, int max) { return read(MP3InFile, (char*)dst, (size_t)max); }

/* The senders' descriptor of "MP3Q", created when it does not exist yet. */
int OpenSendersQueue() {
    struct vx_mq_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.mq_maxmsg = MP3_QUEUE_DEPTH;
    attr.mq_msgsize = MP3_MESSAGE_BYTES;
    return mq_open(MP3_QUEUE_NAME, kQueueCreate, 0, &attr);
}

int SendCommand(int command, const char* path) {
    play_message msg;
    memset(&msg, 0, sizeof msg);
    msg.magic = MP3_MAGIC;
    msg.command = command;
    if (path != nullptr) strcpy(msg.path, path);
    if (MP3MsgQ < 0) {
        /* The senders' open in MP3TaskInit failed: it is tried again here rather than sending on
         * no descriptor, which would leave every sender unheard and the play list waiting. */
        int q = OpenSendersQueue();
        if (MP3MsgQ < 0) {
            MP3MsgQ = q;
        } else if (q >= 0) {
            mq_close(q);
        }
        if (MP3MsgQ < 0) return -1;
    }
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

void PublishStart(int outcome) {
    MP3LastStart = outcome;
    MP3StartsDone++;
}

/* The refill: the count read, 0 when none was needed or at the end of the file, -1 on error. */
int bs_fill() { return mpstream_fill(&stream); }

/* Finds the first frame and initialises the decoder: the first frame's length, or 0 (or -1 on a
 * read error) when the file cannot be played. */
int InitializeMP3DecodingFromHeader() {
    int n = mpstream_start(&stream);
    if (n <= 0) return n;
    /* frames per second from the stream's own rate and the samples a frame really holds */
    const uint32_t rate = (uint32_t)stream.sample_rate;
    MilliFramesPerSecond = (int)(rate * 1000u / (uint32_t)stream.frame_samples);
    /* the band the codec plays, cut by the decoder where it can (Layer III) */
    const int band = rateconv_band(rate);
    audio_decode_band(band);
    rateconv_init(&conv, rate, band > 0 && stream.layer == 3);
    conv_fill = 0;
    MP3Format.layer = stream.layer;
    MP3Format.version = stream.version;
    MP3Format.mode = stream.header.mode;
    MP3Format.stream_rate = (int)rate;
    MP3Format.bitrate = stream.bitrate;
    MP3Format.codec_rate = RATECONV_CODEC_RATE;
    MP3Format.converted = rate == 44100u           ? MP3_CONVERT_BAND_EDGE
                          : !rateconv_active(&conv) ? MP3_CONVERT_NONE
                                                    : MP3_CONVERT_RESAMPLED;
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

/* Converted streams: the PCM buffer's samples go through the converter into conv_block. */
void ConvertPCMBuffer() {
    const short* in = (const short*)pcm_buffer;
    int left = (int)(pcm_bufbytes / 2);
    while (left > 0) {
        int used = 0;
        conv_fill += rateconv_run(&conv, in, left, conv_block + conv_fill, PCM_BLOCK_BYTES / 2 - conv_fill, &used);
        in += used;
        left -= used;
        if (conv_fill == PCM_BLOCK_BYTES / 2) {
            sysdep_audio_play(conv_block, conv_fill);
            conv_fill = 0;
        }
    }
    pcm_bufbytes = 0;
}

/* The end of a converted stream: the last codec samples, then the partial block. */
void FinishConversion() {
    for (;;) {
        conv_fill += rateconv_finish(&conv, conv_block + conv_fill, PCM_BLOCK_BYTES / 2 - conv_fill);
        if (conv_fill < PCM_BLOCK_BYTES / 2) break;
        sysdep_audio_play(conv_block, conv_fill);
        conv_fill = 0;
    }
    if (conv_fill > 0) sysdep_audio_play(conv_block, conv_fill);
    conv_fill = 0;
}

void CleanupPlay(unsigned char flush) {
    if (flush) {
        sysdep_audio_flush_and_close();
    } else {
        sysdep_audio_close();
    }
    draining = false;
    conv_fill = 0;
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
    draining = false;
    conv_fill = 0;
    mpstream_init(&stream, &bs_buffer, &bs_bufptr, &bs_bufbytes, BS_BUFFER_BYTES, ReadInFile, nullptr);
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

/* Hands the first block of what the PCM buffer holds to the audio output (at most 8192 bytes)
 * and moves the rest to the buffer's start: the end of a file goes out one block per step. */
void QueueOneBlock() {
    unsigned int bytes = pcm_bufbytes < PCM_BLOCK_BYTES ? pcm_bufbytes : PCM_BLOCK_BYTES;
    sysdep_audio_play((short*)pcm_buffer, (int)(bytes / 2));
    pcm_bufbytes -= bytes;
    if (pcm_bufbytes != 0) memmove(pcm_buffer, pcm_buffer + bytes, pcm_bufbytes);
}

/* One step of the end-of-file drain: queues one more block of what is left, or waits a little
 * for the ring to be played out. False once everything has been played. */
bool DrainStep() {
    if (pcm_bufbytes != 0) {
        QueueOneBlock();
        return true;
    }
    return !sysdep_audio_played_out(kDrainPollTicks);
}

/* State 2: one frame (or, after the file's end, one step of the drain), then one look at the
 * queue. The drain keeps the state playing and keeps taking commands, so a stop, pause or quit
 * near the end of a file, or on a file shorter than the ring, is never lost. */
int DecodingStep() {
    if (!draining) {
        decode_result r;
        switch (mpstream_step(&stream, (short*)(pcm_buffer + pcm_bufbytes), &r)) {
        case MPSTREAM_ERROR: /* read error: close without playing out */
            CleanupPlay(0);
            return Reopen(kQueueBlocking) ? MP3_STATE_IDLE : MP3_STATE_SHUTDOWN;
        case MPSTREAM_END: /* no more frames in the file: play out what is left */
            if (rateconv_active(&conv)) {
                ConvertPCMBuffer();
                FinishConversion();
            }
            draining = true;
            break;
        case MPSTREAM_FRAME:
            pcm_bufbytes += (unsigned int)r.out_bytes;
            if (rateconv_active(&conv)) {
                ConvertPCMBuffer();
            } else if (pcm_bufbytes > (unsigned int)kpcm_trigger) {
                DumpPCMBuffer();
            }
            break;
        default: /* a refused frame: bytes were dropped up to the next header */
            break;
        }
    }
    if (draining && !DrainStep()) {
        CleanupPlay(1); /* everything has been played: the close does not wait */
        return Reopen(kQueueBlocking) ? MP3_STATE_IDLE : MP3_STATE_SHUTDOWN;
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
    MP3MsgQ = OpenSendersQueue();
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

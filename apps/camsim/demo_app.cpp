// The demo application: reads the camera's product information, lists the card, lets two
// tasks exchange messages through a queue, then powers the codec up and sends a 440 Hz tone
// through the serial transmitter, buffer by buffer, each one ended by the transmit interrupt.
// Written against the platform only, as a camera application would be.
#define PLATFORM_HOSTED_NAMES 1
#include "platform/digita.h"
#include "platform/mpc8xx.h"
#include "platform/vxworks.h"

#include "apps/camsim/demo_app.h"

int demo_tone_buffers = 12;

namespace {

constexpr int kToneSamples = 2048;   // per buffer: 2048 / 11025 Hz = 0.186 s
constexpr int kMessages = 6;

char vendor[32], product[32];
bool snd_family;                     // the class 0 Kodak cameras have the snd* codec calls
vx_mqd_t queue = -1;
SEM_ID done_sem, isr_sem;
volatile uint8_t* immr;
uint16_t tone[2][kToneSamples];
int buffers_sent;

// A line of text from pieces: the platform has no formatted output.
struct Line {
    char text[160];
    Line() { text[0] = 0; }
    Line& add(const char* s) {
        if (strlen(text) + strlen(s) < sizeof text) strcat(text, s);
        return *this;
    }
    Line& num(int v) {
        char b[16];
        int i = 15;
        b[i] = 0;
        unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
        do {
            b[--i] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) b[--i] = '-';
        return add(b + i);
    }
    void say() { demo_note(text); }
};

void readItem(const char* item, char* out) {
    char record[PARM_RECORD_BYTES];
    memset(out, 0, 32);
    if ((PARMGetProductInfo(item, record) & 0xFFFF) == 0) {
        record[PARM_RECORD_BYTES - 1] = 0;
        if (strlen(record + PARM_RECORD_TEXT_OFFSET) < 32) strcpy(out, record + PARM_RECORD_TEXT_OFFSET);
    }
}

int producer(int, int, int, int, int, int, int, int, int, int) {
    for (int i = 1; i <= kMessages; ++i) {
        char msg[16];
        memset(msg, 0, sizeof msg);
        strcpy(msg, "message ");
        msg[8] = char('0' + i);
        mq_send(queue, msg, sizeof msg, 0);
        Line().add("Producer sent \"").add(msg).add("\"").say();
        taskDelay(5);
    }
    return 0;
}

int consumer(int, int, int, int, int, int, int, int, int, int) {
    for (int i = 0; i < kMessages; ++i) {
        char msg[16];
        if (mq_receive(queue, msg, sizeof msg, nullptr) > 0) Line().add("Consumer received \"").add(msg).add("\"").say();
    }
    semGive(done_sem);
    return 0;
}

void codecCall(int step) {
    // The codec power-up and power-down sequences of the two camera families.
    switch (step) {
    case 0: snd_family ? sndOpenCodec() : AUDOpenCodec(); break;
    case 1: snd_family ? sndConfigureCodec(1) : AUDConfigureCodec(1); break;
    case 2: snd_family ? sndHWSetBilevelVolume(2) : AUDHWSetBilevelVolume(2); break;
    case 3: snd_family ? sndHWPowerCodec(2) : AUDPowerCodec(2); break;
    case 4: snd_family ? sndMuteAudio(0) : AUDMuteAudio(0); break;
    case 5: snd_family ? sndInitCodecTransmit() : AUDInitCodecTransmit(); break;
    case 6: snd_family ? sndCloseCodecTransmit() : AUDCloseCodecTransmit(); break;
    case 7: snd_family ? sndMuteAudio(1) : AUDMuteAudio(1); break;
    case 8: snd_family ? sndCloseCodec() : AUDCloseCodec(); break;
    }
}

void transmitInterrupt(void) {
    immr_write32(immr + IMMR_CISR, CISR_SMC2);
    uint8_t ev = immr_read8(immr + IMMR_SMCE2);
    immr_write8(immr + IMMR_SMCE2, ev); // acknowledge what was read
    semGive(isr_sem);
}

void startBuffer(const uint16_t* samples, int count) {
    volatile uint8_t* bd = immr + IMMR_SMC2_TXBD;
    immr_write16(bd + BD_LENGTH_OFFSET, uint16_t(count * 2));
    immr_write32(bd + BD_ADDRESS_OFFSET, uint32_t(uintptr_t(samples)));
    immr_write16(bd + BD_STATUS_OFFSET, BD_READY | BD_WRAP | BD_INTERRUPT | BD_LAST);
    immr_write8(immr + IMMR_SMCE2, 0xFF);
    immr_write8(immr + IMMR_SMCM2, SMCE_TXE | SMCE_TX);
    immr_write16(immr + IMMR_SMCMR2, SMCMR2_TRANSPARENT_TX);
}

// Fills one buffer with the tone, continuing its phase: 440 Hz at 11025 Hz, half scale, in
// the codec's word format (top bit 0, a 15-bit sample below it).
void fillTone(uint16_t* out, int first) {
    for (int i = 0; i < kToneSamples; ++i) {
        double x = sin(2.0 * 3.14159265358979323846 * 440.0 * double(first + i) / 11025.0);
        int s = int(x * 16383.0); // |x| <= 1: in range
        out[i] = uint16_t(uint16_t(int16_t(s)) >> 1);
    }
}

int toneTask(int, int, int, int, int, int, int, int, int, int) {
    fillTone(tone[0], 0);
    for (int b = 0; b < demo_tone_buffers; ++b) {
        startBuffer(tone[b & 1], kToneSamples);
        // Prepare the next buffer while this one goes out.
        if (b + 1 < demo_tone_buffers) fillTone(tone[(b + 1) & 1], (b + 1) * kToneSamples);
        semTake(isr_sem, WAIT_FOREVER);
        ++buffers_sent;
    }
    Line().add("Tone sent ").num(buffers_sent).add(" buffers of ").num(kToneSamples).add(" samples").say();
    semGive(done_sem);
    return 0;
}

} // namespace

extern "C" int demo_entry(void) {
    readItem("vdid", vendor);
    readItem("ptid", product);
    Line().add("camera: \"").add(vendor).add("\" / \"").add(product).add("\"").say();
    snd_family = strcmp(vendor, "Eastman Kodak Company") == 0 &&
                 (strcmp(product, "KODAK DIGITAL SCIENCE DC220") == 0 ||
                  strcmp(product, "KODAK DIGITAL SCIENCE DC260") == 0 ||
                  strcmp(product, "KODAK DC265 ZOOM DIGITAL CAMERA") == 0);
    uint8_t app = 0;
    AMGetSelfAppID(&app);
    Line().add("application id ").num(app).add(", codec family ").add(snd_family ? "snd" : "AUD").say();
    MPUSetLED(0x200);

    if (vx_DIR* d = opendir("/B/")) {
        int n = 0;
        while (struct vx_dirent* e = readdir(d)) {
            if (n++ < 8) Line().add("card: /B/").add(e->d_name).say();
        }
        closedir(d);
        Line().add("card: ").num(n).add(" entries in /B/").say();
    } else {
        demo_note("card: no card in the camera");
    }

    // Two tasks and a queue.
    done_sem = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    vx_mq_attr attr = {0, 4, 16, 0};
    queue = mq_open("DEMOQ", VX_O_RDWR | VX_O_CREAT, 0, &attr);
    taskSpawn("Consumer", 50, 0, 4096, consumer, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    taskSpawn("Producer", 60, 0, 4096, producer, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    semTake(done_sem, WAIT_FOREVER);
    mq_close(queue);

    // The tone: codec power-up, then buffers through the serial transmitter.
    immr = static_cast<volatile uint8_t*>(vxImmrGet());
    isr_sem = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    codecCall(0);
    codecCall(1);
    taskDelay(1);
    codecCall(2);
    codecCall(3);
    taskDelay(7);
    codecCall(4);
    codecCall(5);
    intConnect(IV_SMC2_TRANSMIT, transmitInterrupt, 0);
    demo_note("codec on; the tone starts");
    taskSpawn("Tone", 3, 0, 4096, toneTask, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    semTake(done_sem, WAIT_FOREVER);
    codecCall(6);
    codecCall(7);
    codecCall(8);
    demo_note("codec off");
    semDelete(isr_sem);
    semDelete(done_sem);
    return 0;
}

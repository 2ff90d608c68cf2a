// The camera OS services that applications use besides the codec: product information,
// application id and events (buttons), power-down, start-up calls and the status lamp. Every
// call is recorded. Event records are the camera OS's: each one handed out must come back
// through EMReleaseEventRecord unchanged, once.
//
// Button script, one event a line ('#' starts a comment, blank lines are skipped):
//     at SECONDS press|release ID
// SECONDS is simulated time (a decimal number), ID the control id (0-65535). An event becomes
// available to EMGetEvent at its time; events are delivered in time order, one per call.
#ifndef SIM_CAMERA_OS_H
#define SIM_CAMERA_OS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace sim {

struct OsCall {
    Time time;
    std::string name;
    std::optional<int> arg;
    std::string caller;
    std::string item;         // PARMGetProductInfo's item
    std::string text() const; // "MPUSetLED(512)", "PARMGetProductInfo(\"vdid\")"
};

struct CameraEvent {
    Time at;
    uint16_t kind;    // 2: button
    uint16_t state;   // 0 released, 1 pressed
    uint16_t control; // control id
};

// Parses a button script; on error returns false with "LINE: what is wrong" in *error.
bool parseButtonScript(const std::string& text, std::vector<CameraEvent>* events, std::string* error);

class CameraOs {
public:
    CameraOs(Kernel& k, const Config& c);
    ~CameraOs();
    CameraOs(const CameraOs&) = delete;
    CameraOs& operator=(const CameraOs&) = delete;

    const std::string& vendor() const { return vendor_; }
    const std::string& product() const { return product_; }

    void postEvent(const CameraEvent& e);
    void postButton(Time at, bool pressed, uint16_t control) {
        postEvent({at, 2, uint16_t(pressed ? 1 : 0), control});
    }
    // From a host thread (the keyboard in real time): due at once, or `delay` later.
    void postFromHost(bool pressed, uint16_t control, Time delay = 0);

    const std::vector<OsCall>& calls() const { return calls_; }
    std::vector<std::string> callTexts() const;
    bool poweredDown() const { return poweredDown_; }
    std::size_t eventsDelivered() const { return delivered_; }
    std::size_t eventsReleased() const { return released_; }
    std::size_t eventsOutstanding() const { return outstanding_.size(); }
    std::size_t eventsPending() const { return pending_.size(); }
    bool eventsOpened() const { return opened_; }
    // Called with each event as EMGetEvent hands it to the application (front ends show it).
    std::function<void(const CameraEvent&)> onDeliver;

    // The implementation of the service routines (camera_os.cpp).
    int productInfo(const char* item, void* record);
    int selfAppId(uint8_t* id);
    int eventsOpen(uint8_t id, int flags);
    int getEvent(uint8_t id, void** event);
    int releaseEvent(void* event);
    int powerDown(const char* which, int how);
    int plainCall(const char* name, std::optional<int> arg);
    int startUp(); // MPUInit

private:
    void record(const char* name, std::optional<int> arg, const std::string& item = "");
    void drainHostInbox();

    Kernel& k_;
    std::string vendor_, product_;
    bool vendorUnreadable_, productUnreadable_;
    uint8_t appId_;
    Time startupDelay_;
    bool opened_ = false;
    bool poweredDown_ = false;
    std::vector<OsCall> calls_;
    std::multimap<Time, CameraEvent> pending_; // by time, FIFO among equal times
    std::map<void*, std::vector<uint8_t>> outstanding_; // record -> contents handed out
    std::size_t delivered_ = 0, released_ = 0;
    uint64_t postSeq_ = 0;
    std::mutex inboxMutex_;
    std::vector<CameraEvent> inbox_;
};

// Points every service slot back at the simulator's routine (boot does this; a test may have
// replaced one) and clears smMconStat.
void resetServiceSlots();

} // namespace sim

#endif

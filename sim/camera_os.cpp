// Camera OS services (see camera_os.h), the service slots that hold their addresses, and the
// camera models.
#include "sim/camera_os.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sim/kernel.h"
#include "platform/digita.h"

namespace sim {

// ---- camera models ------------------------------------------------------------------------

const std::vector<CameraModel>& cameraModels() {
    // Built on the first call and constant afterwards, so the pointers that findCameraModel hands
    // out into it stay valid.
    static const std::vector<CameraModel> models = {
        {"dc220", "Eastman Kodak Company", "KODAK DIGITAL SCIENCE DC220"},
        {"dc260", "Eastman Kodak Company", "KODAK DIGITAL SCIENCE DC260"},
        {"dc265", "Eastman Kodak Company", "KODAK DC265 ZOOM DIGITAL CAMERA"},
        {"dc290", "Eastman Kodak Company", "KODAK DC290 ZOOM DIGITAL CAMERA"},
        {"hp-c500", "Hewlett Packard", "HP PhotoSmart C500"},
        {"dimage-ex", "Minolta Co., Ltd.", "Dimage EX"},
        {"hp-c615", "Hewlett-Packard", "HP PhotoSmart C615"},
        {"hp-c618", "Hewlett-Packard", "HP PhotoSmart C618"},
        {"hp-c912", "Hewlett-Packard", "HP PhotoSmart C912"},
        {"hp-615", "Hewlett-Packard", "HP PhotoSmart 615"},
        {"hp-618", "Hewlett-Packard", "HP PhotoSmart 618"},
        {"hp-912", "Hewlett-Packard", "HP PhotoSmart 912"},
        {"pentax-ei200", "PENTAX", "PENTAX EI-200"},
        {"pentax-ei2000", "PENTAX", "PENTAX EI-2000"},
    };
    return models;
}

// The match is exact, case included. An unknown name gives null, which the CameraOs constructor
// turns into empty vendor and product texts.
const CameraModel* findCameraModel(const std::string& name) {
    for (auto& m : cameraModels())
        if (name == m.name) return &m;
    return nullptr;
}

// Goes by the two texts, not by the model name, so a configured vendor or product can change the
// family. Both must match exactly; any other pair, empty texts included, gives Aud. In the table
// above only the first three models give Snd: dc290 shares their vendor text but its product is
// not listed.
CodecFamily codecFamilyOf(const std::string& vendor, const std::string& product) {
    if (vendor == "Eastman Kodak Company" &&
        (product == "KODAK DIGITAL SCIENCE DC220" || product == "KODAK DIGITAL SCIENCE DC260" ||
         product == "KODAK DC265 ZOOM DIGITAL CAMERA"))
        return CodecFamily::Snd;
    return CodecFamily::Aud;
}

// ---- button scripts ----------------------------------------------------------------------

bool parseButtonScript(const std::string& text, std::vector<CameraEvent>* events, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // A '#' cuts off the rest of the line. What is then blank fails the first read below and
        // is skipped, yet it has been counted in n, so an error names the line's true position in
        // the script.
        std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::string at, secs, what, id, extra;
        if (!(ls >> at)) continue;
        // Exactly four words are accepted: the attempt to read a fifth must fail.
        bool ok = at == "at" && (ls >> secs >> what >> id) && !(ls >> extra) &&
                  (what == "press" || what == "release");
        char* end = nullptr;
        double s = ok ? std::strtod(secs.c_str(), &end) : 0;
        // The end check refuses trailing characters such as "1.5s". The two comparisons also
        // refuse NaN and infinity, which strtod accepts as text.
        ok = ok && end && *end == '\0' && s >= 0 && s < 1e7;
        long control = ok ? std::strtol(id.c_str(), &end, 10) : 0;
        // `end` may still be null when an earlier check failed; testing ok first keeps it from
        // being dereferenced. The range makes the later narrowing to 16 bits lossless.
        ok = ok && *end == '\0' && control >= 0 && control <= 65535;
        if (!ok) {
            *error = std::to_string(n) + ": expected 'at SECONDS press|release ID'";
            // Events of the earlier lines are already in *events at this point, unsorted.
            return false;
        }
        // For example "at 1.5 press 7" becomes time seconds(1.5), kind 2, state 1, control 7; a
        // release has state 0.
        events->push_back({seconds(s), 2, uint16_t(what == "press" ? 1 : 0), uint16_t(control)});
    }
    // The sort must be stable: a press and a release given for the same instant keep their script
    // order.
    std::stable_sort(events->begin(), events->end(),
                     [](const CameraEvent& a, const CameraEvent& b) { return a.at < b.at; });
    return true;
}

// ---- the services ------------------------------------------------------------------------

std::string OsCall::text() const {
    // An item takes precedence over a number, giving forms such as PARMGetProductInfo("vdid"),
    // MPUSetLED(3) and CMInit().
    if (!item.empty()) return name + "(\"" + item + "\")";
    return name + "(" + (arg ? std::to_string(*arg) : std::string()) + ")";
}

namespace {
constexpr std::size_t kEventRecordBytes = 32;
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); } // the processor's byte order
} // namespace

// A vendor or product set in the configuration overrides the model's own text, each independently
// of the other.
CameraOs::CameraOs(Kernel& k, const Config& c)
    : k_(k), vendorUnreadable_(c.vendorUnreadable), productUnreadable_(c.productUnreadable),
      appId_(c.appId), startupDelay_(c.startupDelay) {
    const CameraModel* m = findCameraModel(c.camera);
    vendor_ = c.vendor ? *c.vendor : (m ? m->vendor : "");
    product_ = c.product ? *c.product : (m ? m->product : "");
}

// Frees the event records that the application never handed back.
CameraOs::~CameraOs() {
    for (auto& [rec, bytes] : outstanding_) std::free(rec);
}

void CameraOs::record(const char* name, std::optional<int> arg, const std::string& item) {
    OsCall c{k_.now(), name, arg, k_.callerName(), item};
    // Logged before the move below, which empties the strings of c.
    k_.log("camera " + c.text() + " by " + c.caller);
    calls_.push_back(std::move(c));
}

std::vector<std::string> CameraOs::callTexts() const {
    std::vector<std::string> v;
    for (auto& c : calls_) v.push_back(c.text());
    return v;
}

// Returns 0 when the record is filled and 1 otherwise; the call is recorded in both cases. A null
// item is treated as an empty one and matches nothing, so the four-byte copy from `item` is
// reached only with one of the two known ids.
int CameraOs::productInfo(const char* item, void* rec) {
    std::string it = item ? item : "";
    record("PARMGetProductInfo", {}, it);
    const std::string* text = nullptr;
    if (it == "vdid" && !vendorUnreadable_) text = &vendor_;
    if (it == "ptid" && !productUnreadable_) text = &product_;
    if (!text || !rec) return 1; // not found
    auto* r = static_cast<uint8_t*>(rec);
    std::memset(r, 0, PARM_RECORD_BYTES);
    // A longer text is cut and the stored length is that of the cut text: 40 characters are stored
    // as 31 with length 31.
    uint32_t len = uint32_t(std::min<std::size_t>(text->size(), 31));
    std::memcpy(r, item, 4);    // word 0: the item
    std::memcpy(r + 4, &len, 4); // word 1: the text's length
    std::memcpy(r + PARM_RECORD_TEXT_OFFSET, text->data(), len);
    return 0;
}

int CameraOs::selfAppId(uint8_t* id) {
    record("AMGetSelfAppID", {});
    if (!id) return -1;
    *id = appId_;
    return 0;
}

// A wrong id is reported as misuse and leaves opened_ as it was. Until one call succeeds, getEvent
// refuses every request.
int CameraOs::eventsOpen(uint8_t id, int flags) {
    record("EMOpen", id);
    if (id != appId_) {
        k_.misuse("EMOpen with application id " + std::to_string(id) + " (this one is " +
                  std::to_string(appId_) + ")");
        return -1;
    }
    (void)flags;
    opened_ = true;
    return 0;
}

void CameraOs::postEvent(const CameraEvent& e) {
    // A multimap keeps events of one instant in the order posted (insertion goes after the
    // equal ones): posting and taking are logarithmic, so a million events drain in seconds.
    pending_.emplace(e.at, e);
}

// Touches only the inbox, under its mutex, and does not read the kernel's clock. The entry's `at`
// therefore holds a delay until drainHostInbox converts it.
void CameraOs::postFromHost(bool pressed, uint16_t control, Time delay) {
    std::lock_guard<std::mutex> lk(inboxMutex_);
    inbox_.push_back({delay, 2, uint16_t(pressed ? 1 : 0), control});
}

void CameraOs::drainHostInbox() {
    std::vector<CameraEvent> in;
    {
        std::lock_guard<std::mutex> lk(inboxMutex_);
        // Swapping empties the inbox in one step, so the lock is not held while the events are
        // posted.
        in.swap(inbox_);
    }
    for (auto& e : in) {
        // The delay counts from the moment of draining, not of posting: a 2 s delay drained at 10
        // s falls due at 12 s.
        e.at += k_.now(); // the delay becomes a time
        postEvent(e);
    }
}

// Never waits: it returns 0 with a record, or 1 when nothing is due.
int CameraOs::getEvent(uint8_t id, void** event) {
    if (!opened_ || id != appId_) {
        k_.misuse("EMGetEvent before EMOpen or with another application id");
        return 1;
    }
    drainHostInbox();
    // The map is ordered by time, so if its first event lies in the future, none is due.
    if (!event || pending_.empty() || pending_.begin()->first > k_.now()) return 1; // no event
    CameraEvent e = pending_.begin()->second;
    pending_.erase(pending_.begin());
    k_.noteProgress(); // a delivered event is progress, even when the clock stands still
    auto* rec = static_cast<uint8_t*>(std::calloc(1, kEventRecordBytes));
    put16(rec + EM_EVENT_KIND_OFFSET, e.kind);
    put16(rec + EM_EVENT_STATE_OFFSET, e.state);
    put16(rec + EM_EVENT_CONTROL_OFFSET, e.control);
    // Keeps a copy of the bytes as delivered, for releaseEvent to compare. The entry also marks
    // the record as owned here until it is released or the destructor runs.
    outstanding_[rec] = std::vector<uint8_t>(rec, rec + kEventRecordBytes);
    ++delivered_;
    k_.log("camera event kind " + std::to_string(e.kind) + " control " + std::to_string(e.control) +
           (e.state ? " pressed" : " released"));
    *event = rec;
    if (onDeliver) onDeliver(e);
    return 0;
}

int CameraOs::releaseEvent(void* event) {
    // Looked up by address before anything is read or freed, so a pointer with no entry is left
    // untouched.
    auto it = outstanding_.find(event);
    if (it == outstanding_.end()) {
        k_.misuse("EMReleaseEventRecord of a record that is not outstanding");
        return -1;
    }
    // A changed record is reported, but it is still freed and counted as released.
    if (std::memcmp(event, it->second.data(), kEventRecordBytes) != 0)
        k_.misuse("event record changed by the application before it was handed back");
    std::free(event);
    outstanding_.erase(it);
    ++released_;
    return 0;
}

int CameraOs::powerDown(const char* which, int how) {
    record(which, how);
    poweredDown_ = true;
    k_.requestStop(StopReason::PowerDown, std::string("power-down: ") + which + "(" +
                                              std::to_string(how) + ") called by " + k_.callerName());
    return 0;
}

int CameraOs::plainCall(const char* name, std::optional<int> arg) {
    record(name, arg);
    return 0;
}

// Returns at once; smMconStat turns 1 only when the scheduled callback runs, startupDelay_ later.
// The callback uses this object, which must still exist by then.
int CameraOs::startUp() {
    record("MPUInit", {});
    k_.schedule(k_.now() + startupDelay_, [this] {
        smMconStat = 1;
        k_.log("camera: start-up complete (smMconStat 1)");
    });
    return 0;
}

} // namespace sim

// ---- service routines and slots ----------------------------------------------------------

namespace {

// Camera OS calls are boundaries like kernel calls.
template <class F>
int serve(F f) {
    // Without a current simulator the service returns -1 and does nothing else.
    sim::Simulator* s = sim::current();
    if (!s) return -1;
    s->kernel().enter();
    // The result is held so that leave() runs before the caller gets it, pairing with enter().
    int rc = f(s->os());
    s->kernel().leave();
    return rc;
}

int svcProductInfo(const char* item, void* record) {
    return serve([&](sim::CameraOs& o) { return o.productInfo(item, record); });
}
int svcSelfAppId(uint8_t* id) { return serve([&](sim::CameraOs& o) { return o.selfAppId(id); }); }
int svcEventsOpen(uint8_t id, int flags) { return serve([&](sim::CameraOs& o) { return o.eventsOpen(id, flags); }); }
int svcGetEvent(uint8_t id, void** event) { return serve([&](sim::CameraOs& o) { return o.getEvent(id, event); }); }
int svcReleaseEvent(void* event) { return serve([&](sim::CameraOs& o) { return o.releaseEvent(event); }); }
int svcPMPowerDown(int how) { return serve([&](sim::CameraOs& o) { return o.powerDown("PMPowerDown", how); }); }
int svcSUPowerDown(int how) { return serve([&](sim::CameraOs& o) { return o.powerDown("SUPowerDown", how); }); }
int svcMPUInit() { return serve([&](sim::CameraOs& o) { return o.startUp(); }); }
int svcCMInit() { return serve([&](sim::CameraOs& o) { return o.plainCall("CMInit", {}); }); }
int svcMPUSetLED(int code) { return serve([&](sim::CameraOs& o) { return o.plainCall("MPUSetLED", code); }); }

} // namespace

extern "C" {
// These slots are writable variables holding the routines' addresses; callers go through the
// pointer, and resetServiceSlots puts the defaults back.
int (*PARMGetProductInfo)(const char* item, void* record) = svcProductInfo;
int (*AMGetSelfAppID)(uint8_t* appId) = svcSelfAppId;
int (*EMOpen)(uint8_t appId, int flags) = svcEventsOpen;
int (*EMGetEvent)(uint8_t appId, void** event) = svcGetEvent;
int (*EMReleaseEventRecord)(void* event) = svcReleaseEvent;
int (*PMPowerDown)(int how) = svcPMPowerDown;
int (*SUPowerDown)(int how) = svcSUPowerDown;
int (*MPUInit)(void) = svcMPUInit;
int (*CMInit)(void) = svcCMInit;
int (*MPUSetLED)(int code) = svcMPUSetLED;
// Volatile because it changes from a scheduled callback: a loop polling it must read it afresh
// each time.
volatile int smMconStat = 0;
// A plain function rather than a slot, so resetServiceSlots has nothing to restore for it.
int HYInit(void) { return serve([&](sim::CameraOs& o) { return o.plainCall("HYInit", {}); }); }
}

namespace sim {
// Repeats the initial values above, so a slot added there needs a line here too. Clearing
// smMconStat makes the camera count as not yet started up.
void resetServiceSlots() {
    PARMGetProductInfo = svcProductInfo;
    AMGetSelfAppID = svcSelfAppId;
    EMOpen = svcEventsOpen;
    EMGetEvent = svcGetEvent;
    EMReleaseEventRecord = svcReleaseEvent;
    PMPowerDown = svcPMPowerDown;
    SUPowerDown = svcSUPowerDown;
    MPUInit = svcMPUInit;
    CMInit = svcCMInit;
    MPUSetLED = svcMPUSetLED;
    smMconStat = 0;
}
} // namespace sim

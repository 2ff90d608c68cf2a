// Fuzz target: camsim's button-script reader (lines "at SECONDS press|release ID"). A script is
// either refused with a line number or gives events in time order with valid fields.
#include <string>

#include "fuzz/fuzz_target.h"
#include "sim/camera_os.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The explicit size keeps NUL bytes inside the script, so the reader meets them too.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<sim::CameraEvent> ev;
    std::string err;
    if (sim::parseButtonScript(text, &ev, &err)) {
        for (size_t i = 0; i < ev.size(); ++i) {
            fuzz::check(ev[i].kind == 2 && ev[i].state <= 1, "button events only");
            // Equal times pass, and the i == 0 test keeps ev[i - 1] from reading before the first
            // event.
            fuzz::check(i == 0 || ev[i - 1].at <= ev[i].at, "events in time order");
        }
    } else {
        // A colon is the only sign of a line number looked for; the number itself is not compared.
        fuzz::check(!err.empty() && err.find(':') != std::string::npos, "a refusal names its line");
    }
    return 0;
}

namespace fuzz {
namespace {
void seeds(std::vector<Bytes>& out) {
    out.push_back(text("at 1 press 24\nat 1.5 release 24\n"));
    out.push_back(text("# skip twice\nat 0.25 press 23   # next\n\nat 0.5 release 23\nat 10 press 9\n"));
    // Times run backwards here, 3 then 2, with CRLF endings; if the script is accepted, its events
    // must still come out as 2, 3.
    out.push_back(text("at 3 press 11\r\nat 2 release 11\r\n"));
    // Exponent and hexadecimal spellings, with 65535 as the largest 16-bit ID; the token 65536
    // below lets mutations step just past it.
    out.push_back(text("at 1e3 press 65535\nat 0x10 release 0\nat 9999999 press 1\n"));
    out.push_back(text("at -1 press 1\n"));
    out.push_back(text("at 1 push 1\n"));
}
} // namespace
const Target& target() {
    static const Target t{"fuzz_buttons", 2048, {".txt"}, seeds,
                          {text("at "), text(" press "), text(" release "), text("\n"), text("#"), text("1e308"),
                           text("nan"), text("inf"), text("-0"), text("65536"), text("99999999999999999999"),
                           text("0x"), text("\t"), {0}}};
    return t;
}
} // namespace fuzz

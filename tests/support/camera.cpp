/* One simulated camera for a test (camera.h). */
#include "tests/support/camera.h"

#include "sim/files.h"
#include "sim/memory.h"
#include "sim/rom/rom_image.h"

namespace testkit {

namespace {
// Each thread has its own copy, true only while a function given to Camera::on runs there, which
// is how a nested on() knows where it is.
thread_local bool on_camera_task = false;
}

bool Camera::boot(const sim::Config& config, std::string* error)
{
    // The old simulator is destroyed before the new one is constructed, so the two never overlap.
    shut_down();
    sim_ = std::make_unique<sim::Simulator>(config);
    const std::string rom = sim_->rom().error();
    if (error) {
        *error = rom.empty() ? "" : "the ROM image did not load: " + rom;
    }
    // On failure sim_ stays set and booted() still returns true, so only this result tells that
    // the ROM image loaded.
    return rom.empty();
}

void Camera::on(const std::function<void()>& fn, double max_seconds)
{
    // A nested call runs fn directly instead of spawning a second task and waiting for it from
    // inside the first.
    if (on_camera_task) {
        fn();
        return;
    }
    bool ended = false;
    sim_->spawn("tTest", 100, [&fn, &ended] {
        on_camera_task = true;
        fn();
        on_camera_task = false;
        ended = true;
        return 0;
    }, 1 << 20);
    sim_->runUntil([&ended] { return ended; }, sim::seconds(max_seconds));
}

bool Camera::run_until(const std::function<bool()>& done, double max_seconds)
{
    return sim_->runUntil(done, sim::seconds(max_seconds)).reason == sim::StopReason::Condition;
}

std::string held(sim::Simulator& camera)
{
    std::string out;
    // Zero counts add no line, which keeps the result "" when nothing is held.
    auto note = [&out](size_t n, const char* what) {
        if (n != 0) out += std::to_string(n) + " " + what + "\n";
    };
    note(camera.memory().outstanding(), "heap block(s) still allocated");
    note(camera.card().openFiles(), "file(s) still open");
    note(camera.card().openDirectories(), "folder(s) still open");
    for (const std::string& p : camera.problems()) {
        out += "problem: " + p + "\n";
    }
    return out;
}

} /* namespace testkit */

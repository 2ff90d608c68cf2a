/* One simulated camera for a test: booted from a configuration (its ROM image must load), shut
 * down when the test lets it go, code run on one of its tasks, runs to a condition in the
 * camera's time, and the check of a clean end: nothing held that a run should have given back.
 * (Library testkit_camera, for tests that link the simulator.) */
#ifndef TESTS_SUPPORT_CAMERA_H
#define TESTS_SUPPORT_CAMERA_H

#include <functional>
#include <memory>
#include <string>

#include "sim/simulator.h"

namespace testkit {

class Camera {
public:
    Camera() = default;
    explicit Camera(const sim::Config& config) { boot(config); }
    ~Camera() { shut_down(); }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    /* Boots a camera (the one before shut down first); false, with the reason in *error, when
     * its ROM image did not load. */
    bool boot(const sim::Config& config, std::string* error = nullptr);
    /* Releases what the camera held: its heap blocks, modules, tables, files and tasks. */
    void shut_down() { sim_.reset(); }
    bool booted() const { return sim_ != nullptr; }
    /* The camera itself (as a pointer to it: the test's const view of the kit does not make
     * the camera const). */
    sim::Simulator& sim() const { return *sim_; }

    /* Runs fn on a camera task (at once when called on one) and waits until it has ended, at
     * most max_seconds of the camera's time. */
    void on(const std::function<void()>& fn, double max_seconds = 3600);
    /* Runs until done() holds; false when max_seconds of the camera's time pass first. */
    bool run_until(const std::function<bool()>& done, double max_seconds);

private:
    std::unique_ptr<sim::Simulator> sim_;
};

/* What the camera still holds that a clean end gives back, one reason a line: heap blocks,
 * open files and folders, the problems the simulator noted; "" when nothing. */
std::string held(sim::Simulator& camera);

} /* namespace testkit */

#endif

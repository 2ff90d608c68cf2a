// Host side of the camera's buttons in real time: a host thread that reads single keys from
// the terminal (raw mode while it runs) and hands each one to a callback. The callback runs on
// that host thread, so it may only post into the simulator's thread-safe inboxes.
#ifndef SIM_KEYBOARD_BOTTOM_H
#define SIM_KEYBOARD_BOTTOM_H

#include <functional>
#include <memory>

namespace sim::host {

class Keyboard {
public:
    explicit Keyboard(std::function<void(char)> onKey);
    ~Keyboard(); // stops the thread and restores the terminal
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    static bool available(); // standard input is a terminal

private:
    struct State;
    std::unique_ptr<State> st_;
};

} // namespace sim::host

#endif

// Host side of the buttons in real time (see keyboard_bottom.h).
#include "sim/keyboard_bottom.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace sim::host {

// Switches the terminal to unbuffered input without echo and runs one thread that passes each byte
// read to the callback. The constructor saves the old settings before that thread starts; the
// destructor stops and joins it, then restores them.
struct Keyboard::State {
    std::function<void(char)> onKey;
    std::atomic<bool> stop{false};
    std::thread thread;
    termios saved{};
    bool raw = false;
};

bool Keyboard::available() { return ::isatty(STDIN_FILENO) == 1; }

Keyboard::Keyboard(std::function<void(char)> onKey) : st_(std::make_unique<State>()) {
    st_->onKey = std::move(onKey);
    if (available() && ::tcgetattr(STDIN_FILENO, &st_->saved) == 0) {
        termios t = st_->saved;
        t.c_lflag &= ~tcflag_t(ICANON | ECHO);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        st_->raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
    }
    State* s = st_.get();
    st_->thread = std::thread([s] {
        while (!s->stop) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            // The 100 ms timeout brings the loop back to its stop test, so the destructor's join
            // does not depend on another key press.
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(STDIN_FILENO, &c, 1) != 1) break;
            s->onKey(c);
        }
    });
}

Keyboard::~Keyboard() {
    st_->stop = true;
    if (st_->thread.joinable()) st_->thread.join();
    if (st_->raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &st_->saved);
}

} // namespace sim::host

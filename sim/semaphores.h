// Binary and counting semaphores: waiters in priority (or FIFO) order, timeouts in ticks,
// gives from interrupt level, delete releasing the waiters with an error. Ids are never
// reused; a call on id 0 or on a deleted id returns -1 and is traced as misuse.
#ifndef SIM_SEMAPHORES_H
#define SIM_SEMAPHORES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/kernel.h"

namespace sim {

struct Semaphore {
    uint32_t id;
    bool counting;
    int count;
    WaitQueue waiters;
    std::string creator; // task that created it
};

struct SemaphoreInfo {
    uint32_t id;
    bool counting;
    int count;
    std::vector<std::string> waiters;
    std::string creator;
};

class Semaphores {
public:
    explicit Semaphores(Kernel& k) : k_(k) {}
    Semaphore* create(bool counting, int options, int initial);
    Semaphore* find(uint32_t id);
    void destroy(Semaphore* s); // waiters released with -1

    std::vector<SemaphoreInfo> live() const;
    const std::vector<uint32_t>& createdOrder() const { return created_; }
    const std::vector<uint32_t>& deletedOrder() const { return deleted_; }

    Kernel& kernel() { return k_; }

private:
    Kernel& k_;
    std::map<uint32_t, std::unique_ptr<Semaphore>> live_;
    uint32_t next_ = 1;
    std::vector<uint32_t> created_, deleted_;
};

} // namespace sim

#endif

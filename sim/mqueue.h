// POSIX message queues by name: several descriptors per queue, blocking a property of the
// descriptor, messages in priority order (FIFO among equals), senders blocking on a full queue
// and receivers on an empty one, both in task-priority order. A message is handed directly to
// a waiting receiver, and a waiting sender's message moves into the queue as soon as a receive
// makes room, so no woken task can lose its turn to another.
#ifndef SIM_MQUEUE_H
#define SIM_MQUEUE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/kernel.h"

namespace sim {

struct MessageQueue {
    std::string name;
    long maxMessages;
    long messageSize;
    struct Message {
        unsigned prio;
        uint64_t seq;
        std::vector<char> bytes;
    };
    std::vector<Message> messages; // highest priority first, FIFO among equals
    WaitQueue senders, receivers;
    uint64_t sent = 0, received = 0;
};

struct QueueDescriptor {
    int id;
    MessageQueue* queue;
    int flags;
};

struct QueueInfo {
    std::string name;
    long maxMessages, messageSize;
    std::size_t queued;
    uint64_t sent, received;
    std::vector<int> descriptors;
};

class Queues {
public:
    explicit Queues(Kernel& k) : k_(k) {}
    Kernel& kernel() { return k_; }

    // Fault injection: the nth mq_open from now (1 = the next one) fails.
    void failOpen(uint64_t nth) { failAt_ = nth ? opens_ + nth : 0; }
    uint64_t openCount() const { return opens_; }

    std::vector<QueueInfo> info() const;
    MessageQueue* byName(const std::string& name);

    // Implementation of the C calls (mqueue.cpp).
    int openQueue(const char* name, int flags, bool haveAttr, long maxmsg, long msgsize);
    int closeQueue(int d);
    QueueDescriptor* descriptor(int d);
    uint64_t nextSeq() { return ++msgSeq_; }

private:
    Kernel& k_;
    std::map<std::string, std::unique_ptr<MessageQueue>> queues_;
    std::map<int, QueueDescriptor> descriptors_;
    int nextDescriptor_ = 1;
    uint64_t opens_ = 0, failAt_ = 0, msgSeq_ = 0;
};

} // namespace sim

#endif

// Message queues (see mqueue.h) and the run-time library's mq_open, mq_close, mq_send and
// mq_receive (host names sim_mq_*).
#include "sim/mqueue.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "sim/simulator.h"

// The macro has to be defined before vxworks.h is read, and both stay below the host headers,
// whose names would otherwise clash with the run-time names declared there.
#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

namespace sim {

MessageQueue* Queues::byName(const std::string& name) {
    auto it = queues_.find(name);
    return it == queues_.end() ? nullptr : it->second.get();
}

// Builds a snapshot by scanning the whole descriptor table once for each queue. A queue whose
// descriptors are all closed is still listed, with an empty descriptor list, and the ids come out
// in ascending order because the map is sorted.
std::vector<QueueInfo> Queues::info() const {
    std::vector<QueueInfo> out;
    for (auto& [name, q] : queues_) {
        QueueInfo i{name, q->maxMessages, q->messageSize, q->messages.size(), q->sent, q->received, {}};
        for (auto& [id, d] : descriptors_)
            if (d.queue == q.get()) i.descriptors.push_back(id);
        out.push_back(i);
    }
    return out;
}

int Queues::openQueue(const char* name, int flags, bool haveAttr, long maxmsg, long msgsize) {
    // Counted before any check, so failed opens count too. failOpen stores an absolute number:
    // after 4 opens, failOpen(1) sets failAt_ to 5, and the next call gets nth 5 and fails.
    uint64_t nth = ++opens_;
    if (!name) {
        k_.misuse("mq_open with a null name");
        return -1;
    }
    if (failAt_ && nth == failAt_) {
        k_.log(std::string("fault: mq_open \"") + name + "\" fails");
        return -1;
    }
    // The raw pointer stays valid in descriptors because the map owns each queue through a
    // unique_ptr and closing a descriptor erases no queue.
    MessageQueue* q = byName(name);
    if (!q) {
        if (!(flags & VX_O_CREAT)) {
            k_.log(std::string("mq_open \"") + name + "\": no such queue");
            return -1;
        }
        if (!haveAttr) {
            maxmsg = 10;
            msgsize = 128;
        }
        // Accepts 1 to 100000 messages of 1 to 1048576 bytes. The lower bound matters later as
        // well: sendNow and receiveNow cast messageSize to size_t, where a negative value would
        // turn into a huge limit.
        if (maxmsg <= 0 || msgsize <= 0 || maxmsg > 100000 || msgsize > (1 << 20)) {
            k_.misuse(std::string("mq_open \"") + name + "\" with " + std::to_string(maxmsg) +
                      " messages of " + std::to_string(msgsize) + " bytes");
            return -1;
        }
        auto nq = std::make_unique<MessageQueue>();
        nq->name = name;
        nq->maxMessages = maxmsg;
        nq->messageSize = msgsize;
        q = nq.get();
        queues_[name] = std::move(nq);
        k_.log(std::string("mq create \"") + name + "\" " + std::to_string(maxmsg) + " x " +
               std::to_string(msgsize) + " bytes");
    } else if ((flags & VX_O_CREAT) && (flags & 0x800 /* O_EXCL */)) {
        // Only both flags together refuse an existing queue. Otherwise the open succeeds and the
        // caller's attributes are ignored: the queue keeps the sizes it was created with.
        k_.log(std::string("mq_open \"") + name + "\": exists");
        return -1;
    }
    // Numbers only go up, so a closed descriptor is reported as unknown instead of reaching a
    // queue opened later.
    int d = nextDescriptor_++;
    descriptors_[d] = QueueDescriptor{d, q, flags};
    char f[16];
    std::snprintf(f, sizeof f, "0x%x", unsigned(flags));
    k_.log(std::string("mq_open \"") + name + "\" flags " + f + " -> mq" + std::to_string(d));
    return d;
}

// Removes the descriptor alone. The queue keeps its messages and can be opened again by name, and
// tasks already pended stay on its wait lists, which belong to the queue.
int Queues::closeQueue(int d) {
    auto it = descriptors_.find(d);
    if (it == descriptors_.end()) {
        k_.misuse("mq_close on unknown descriptor " + std::to_string(d));
        return -1;
    }
    k_.log("mq_close mq" + std::to_string(d));
    descriptors_.erase(it);
    return 0;
}

// The pointer refers to the map's own element and holds until closeQueue erases that id.
QueueDescriptor* Queues::descriptor(int d) {
    auto it = descriptors_.find(d);
    return it == descriptors_.end() ? nullptr : &it->second;
}

} // namespace sim

namespace {

using sim::MessageQueue;
using sim::QueueDescriptor;

sim::Queues* table() {
    sim::Simulator* s = sim::current();
    return s ? &s->queues() : nullptr;
}

// Skips every message of equal or higher priority, which keeps equals in FIFO order: with
// priorities 5, 3, 3, 1 queued, a new 3 goes between the second 3 and the 1.
void insertMessage(sim::Queues& t, MessageQueue* q, const char* msg, std::size_t len, unsigned prio) {
    MessageQueue::Message m{prio, t.nextSeq(), std::vector<char>(msg, msg + len)};
    auto it = q->messages.begin();
    while (it != q->messages.end() && it->prio >= prio) ++it;
    q->messages.insert(it, std::move(m));
}

std::string label(const QueueDescriptor* d) {
    return "mq" + std::to_string(d->id) + " \"" + d->queue->name + "\"";
}

// The part of mq_send that needs no wait: 1 sent, 0 must wait, -1 fails.
int sendNow(sim::Queues& t, QueueDescriptor* d, const char* msg, std::size_t len, unsigned prio) {
    sim::Kernel& k = t.kernel();
    MessageQueue* q = d->queue;
    if ((d->flags & 3) == VX_O_RDONLY) {
        k.misuse("mq_send on read-only " + label(d));
        return -1;
    }
    // A message of exactly messageSize bytes is accepted, and so is an empty one as long as the
    // pointer is not null.
    if (!msg || len > std::size_t(q->messageSize) || prio > 31) {
        k.misuse("mq_send of " + std::to_string(len) + " bytes, priority " + std::to_string(prio) +
                 " on " + label(d));
        return -1;
    }
    // A receiver pends only on an empty queue, so handing over directly overtakes no queued
    // message. The copy fits: receiveNow required a buffer of at least messageSize bytes before
    // the task pended, and len was checked against the same size above.
    if (sim::Task* r = q->receivers.popFirst()) {
        std::memcpy(r->recvBuf, msg, len);
        if (r->recvPrio) *r->recvPrio = prio;
        ++q->sent;
        ++q->received;
        k.log("mq_send " + label(d) + " " + std::to_string(len) + " bytes by " + k.callerName() +
              ": to " + r->name);
        // The length is the wake value because mq_receive returns what its block() call yields.
        k.wake(r, int(len));
        return 1;
    }
    if (long(q->messages.size()) < q->maxMessages) {
        insertMessage(t, q, msg, len, prio);
        ++q->sent;
        k.log("mq_send " + label(d) + " " + std::to_string(len) + " bytes by " + k.callerName() +
              ": " + std::to_string(q->messages.size()) + " queued");
        return 1;
    }
    if (d->flags & VX_O_NONBLOCK) {
        k.log("mq_send " + label(d) + " by " + k.callerName() + ": full");
        return -1;
    }
    // Without a calling task there is nothing to suspend, so a full queue is an error here even on
    // a blocking descriptor.
    if (!k.caller()) {
        k.misuse("blocking mq_send on " + label(d) + " outside a task (interrupt level or host)");
        return -1;
    }
    // Only the pointer is kept. receiveNow copies the bytes when it makes room, and the sender's
    // buffer must last until then, which it does while the sender is held inside mq_send.
    // Returning 0 makes sim_mq_send block.
    sim::Task* self = k.caller();
    self->sendMsg = msg;
    self->sendLen = len;
    self->sendPrio = prio;
    k.log("mq_send " + label(d) + " by " + k.callerName() + ": full, pended");
    return 0;
}

// Returns the byte count, -1 on failure or -2 when the caller must wait. Waiting cannot be 0 as in
// sendNow, because 0 is the valid length of an empty message.
int receiveNow(sim::Queues& t, QueueDescriptor* d, char* buf, std::size_t len, unsigned* prio) {
    sim::Kernel& k = t.kernel();
    MessageQueue* q = d->queue;
    if ((d->flags & 3) == 1 /* write only */) {
        k.misuse("mq_receive on write-only " + label(d));
        return -1;
    }
    // The buffer must hold the largest message the queue allows, even if the next one is shorter;
    // a later direct handover by sendNow relies on this.
    if (!buf || len < std::size_t(q->messageSize)) {
        k.misuse("mq_receive into " + std::to_string(len) + " bytes on " + label(d) +
                 " (messages of " + std::to_string(q->messageSize) + ")");
        return -1;
    }
    if (!q->messages.empty()) {
        MessageQueue::Message m = std::move(q->messages.front());
        q->messages.erase(q->messages.begin());
        std::memcpy(buf, m.bytes.data(), m.bytes.size());
        if (prio) *prio = m.prio;
        ++q->received;
        k.log("mq_receive " + label(d) + " by " + k.callerName() + ": " +
              std::to_string(m.bytes.size()) + " bytes");
        // One receive frees one slot, so one sender moves in. It must follow the erase to keep the
        // limit: with 2 of 2 queued, the count drops to 1 and returns to 2. The sender's message
        // is placed by its own priority, and the wake value 0 becomes the result of its mq_send.
        if (sim::Task* s = q->senders.popFirst()) {
            insertMessage(t, q, s->sendMsg, s->sendLen, s->sendPrio);
            ++q->sent;
            k.log("mq_send " + label(d) + " by " + s->name + ": room, sent");
            k.wake(s, 0);
        }
        return int(m.bytes.size());
    }
    if (d->flags & VX_O_NONBLOCK) {
        k.log("mq_receive " + label(d) + " by " + k.callerName() + ": empty");
        return -1;
    }
    if (!k.caller()) {
        k.misuse("blocking mq_receive on " + label(d) + " outside a task (interrupt level or host)");
        return -1;
    }
    // sendNow later writes straight into this buffer and, if it is not null, this priority word.
    sim::Task* self = k.caller();
    self->recvBuf = buf;
    self->recvPrio = prio;
    k.log("mq_receive " + label(d) + " by " + k.callerName() + ": empty, pended");
    return -2;
}

QueueDescriptor* lookup(sim::Queues& t, int d, const char* call) {
    QueueDescriptor* qd = t.descriptor(d);
    if (!qd) t.kernel().misuse(std::string(call) + " on unknown descriptor " + std::to_string(d));
    return qd;
}

} // namespace

extern "C" vx_mqd_t sim_mq_open(const char* name, int oflag, ...) {
    sim::Queues* t = table();
    if (!t) return -1;
    bool haveAttr = false;
    long maxmsg = 0, msgsize = 0;
    // The mode and attribute arguments exist only when the create flag is given; reading them
    // without it would be undefined. A null attribute pointer leaves haveAttr false, so openQueue
    // picks its defaults.
    if (oflag & VX_O_CREAT) {
        va_list ap;
        va_start(ap, oflag);
        (void)va_arg(ap, int); // mode
        const vx_mq_attr* attr = va_arg(ap, const vx_mq_attr*);
        va_end(ap);
        if (attr) {
            haveAttr = true;
            maxmsg = attr->mq_maxmsg;
            msgsize = attr->mq_msgsize;
        }
    }
    sim::Kernel& k = t->kernel();
    k.enter();
    int d = t->openQueue(name, oflag, haveAttr, maxmsg, msgsize);
    k.leave();
    return d;
}

extern "C" int sim_mq_close(vx_mqd_t mqdes) {
    sim::Queues* t = table();
    if (!t) return -1;
    sim::Kernel& k = t->kernel();
    k.enter();
    int rc = t->closeQueue(mqdes);
    k.leave();
    return rc;
}

extern "C" int sim_mq_send(vx_mqd_t mqdes, const char* msg, size_t msgLen, unsigned msgPrio) {
    sim::Queues* t = table();
    if (!t) return -1;
    sim::Kernel& k = t->kernel();
    k.enter();
    int rc = -1;
    if (QueueDescriptor* d = lookup(*t, mqdes, "mq_send")) {
        char what[48];
        std::snprintf(what, sizeof what, "pended sending on mq%d", mqdes);
        // Translates sendNow's codes: 1 becomes the caller's 0, and 0 pends the task on the
        // queue's senders. Both steps stay between enter() and leave(), so the send fields are set
        // before the task is listed as waiting.
        switch (sendNow(*t, d, msg, msgLen, msgPrio)) {
        case 1: rc = 0; break;
        case 0: rc = k.block(sim::Wait::QueueSend, &d->queue->senders, 0, what); break;
        default: rc = -1; break;
        }
    }
    k.leave(); // a send that readies a higher-priority receiver switches here
    return rc;
}

extern "C" int sim_mq_receive(vx_mqd_t mqdes, char* msg, size_t msgLen, unsigned* pMsgPrio) {
    sim::Queues* t = table();
    if (!t) return -1;
    sim::Kernel& k = t->kernel();
    k.enter();
    int rc = -1;
    if (QueueDescriptor* d = lookup(*t, mqdes, "mq_receive")) {
        char what[48];
        std::snprintf(what, sizeof what, "pended receiving on mq%d", mqdes);
        int n = receiveNow(*t, d, msg, msgLen, pMsgPrio);
        // Any other value is already final: a length of 0 or more, or -1.
        if (n == -2) rc = k.block(sim::Wait::QueueReceive, &d->queue->receivers, 0, what);
        else rc = n;
    }
    k.leave();
    return rc;
}

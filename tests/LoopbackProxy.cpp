/*
 * Runs the relay loop of LoopbackProxy on its own thread, together with the control calls a test
 * makes on it. The loop holds pLock except while it polls and while it runs trigger callbacks, so
 * every setter takes effect between two reads. Wake writes to a pipe to break the poll after a
 * change. Each read goes through Pass: rewrite, trigger match, byte count, transcript, then relay,
 * hold or drop by the way's mode.
 */
#include "LoopbackProxy.h"

#include <arpa/inet.h>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int wayIndex(LoopbackProxy::Way way)
{
    // ToServer is 0 and ToClient 1. These index the per-way modes, rewrites, counts and held
    // bytes, and a link's descriptors, where fd[0] is the client end and fd[1] the server end.
    return way == LoopbackProxy::Way::ToServer ? 0 : 1;
}
}

LoopbackProxy::LoopbackProxy(const QByteArray &host, quint16 port) : pHost(host), pUpstreamPort(port)
{
    pListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // On any failure no thread starts and Port reports 0.
    if (pListener < 0 || ::bind(pListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(pListener, 16) != 0 || ::getsockname(pListener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe(pWake) != 0)
        return;
    pPort = ntohs(address.sin_port);
    pThread = std::thread([this] { Run(); });
}

LoopbackProxy::~LoopbackProxy()
{
    Close();
    for (int fd : {pWake[0], pWake[1]})
        if (fd >= 0)
            ::close(fd);
}

void LoopbackProxy::Close()
{
    if (pThread.joinable()) {
        {
            std::lock_guard lock(pLock);
            // Set under the lock so the loop sees it at its top even if the wake byte arrives
            // before it polls again.
            pStop = true;
        }
        Wake();
        pThread.join();
    }
    if (pListener >= 0)
        ::close(pListener);
    pListener = -1;
}

void LoopbackProxy::Wake() const
{
    const char byte = 'x';
    [[maybe_unused]] const ssize_t written = ::write(pWake[1], &byte, 1);
}

void LoopbackProxy::Cut(bool reset)
{
    std::unique_lock lock(pLock);
    if (!pThread.joinable())
        return;
    pCutAsked = true;
    pResetAsked = reset;
    // Asked by a trigger's call: the relay cuts before it reads again.
    if (std::this_thread::get_id() == pThread.get_id())
        return;
    Wake();
    // Run clears pCutAsked after closing the links, or when it exits, so this wait ends even if
    // the thread stops first.
    pChanged.wait(lock, [this] { return !pCutAsked; });
}

void LoopbackProxy::Rewrite(Way way, std::function<QByteArray(const QByteArray &)> rewrite)
{
    std::lock_guard lock(pLock);
    pRewrite[wayIndex(way)] = std::move(rewrite);
}

void LoopbackProxy::SetMode(Way way, Mode mode)
{
    {
        std::lock_guard lock(pLock);
        pMode[wayIndex(way)] = mode;
        // Dropping discards what is already held that way on every link. The wake lets the loop
        // send held bytes on once a way relays again.
        if (mode == Mode::Drop)
            for (Link &link : pLinks)
                link.held[wayIndex(way)].clear();
    }
    Wake();
}

void LoopbackProxy::Arm(Trigger trigger)
{
    std::lock_guard lock(pLock);
    trigger.armed = true;
    pTrigger = std::move(trigger);
    // Replacing the trigger clears Fired, so WaitFired waits for this trigger and not the last
    // one.
    pFired = false;
}

void LoopbackProxy::When(Way way, const QByteArray &text, int occurrence, Act act, std::function<void()> then)
{
    Trigger trigger;
    trigger.way = way;
    trigger.text = text;
    trigger.remaining = qMax(1, occurrence);
    trigger.act = act;
    trigger.then = std::move(then);
    Arm(std::move(trigger));
}

void LoopbackProxy::After(Way way, const QByteArray &text)
{
    std::lock_guard lock(pLock);
    // Sets fields of the trigger armed now, so it must follow When; a later When or AtByte
    // replaces the trigger and drops this condition.
    pTrigger.afterWay = way;
    pTrigger.after = text;
    pTrigger.afterTail.clear();
    pTrigger.afterSeen = false;
}

void LoopbackProxy::AtByte(Way way, qint64 count, Act act, std::function<void()> then)
{
    Trigger trigger;
    trigger.way = way;
    // Counted from 1 against pBytes, which sums that way over every link since the last Reset.
    trigger.atByte = qMax<qint64>(1, count);
    trigger.act = act;
    trigger.then = std::move(then);
    Arm(std::move(trigger));
}

void LoopbackProxy::RefuseFor(int milliseconds)
{
    std::lock_guard lock(pLock);
    pRefuseUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

void LoopbackProxy::Reset()
{
    {
        std::lock_guard lock(pLock);
        pRefuseUntil = {};
        pRefused = 0;
        pTrigger = Trigger();
        pFired = false;
        pMode[0] = pMode[1] = Mode::Relay;
        pRewrite[0] = pRewrite[1] = nullptr;
        pBytes[0] = pBytes[1] = 0;
        pRecording = false;
        pTranscript.clear();
    }
    // Called after the lock is released, since Cut takes the same lock and waits on the relay.
    Cut();
}

void LoopbackProxy::Record()
{
    std::lock_guard lock(pLock);
    pRecording = true;
}

std::vector<LoopbackProxy::Chunk> LoopbackProxy::Transcript() const
{
    std::lock_guard lock(pLock);
    return pTranscript;
}

QByteArray LoopbackProxy::Recorded(Way way) const
{
    QByteArray joined;
    for (const Chunk &chunk : Transcript())
        if (chunk.way == way)
            joined += chunk.bytes;
    return joined;
}

bool LoopbackProxy::Fired() const
{
    std::lock_guard lock(pLock);
    return pFired;
}

bool LoopbackProxy::WaitFired(int timeoutMs) const
{
    std::unique_lock lock(pLock);
    return pChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return pFired; });
}

qint64 LoopbackProxy::Bytes(Way way) const
{
    std::lock_guard lock(pLock);
    return pBytes[wayIndex(way)];
}

int LoopbackProxy::Links() const
{
    std::lock_guard lock(pLock);
    return pLinkCount;
}

int LoopbackProxy::Refused() const
{
    std::lock_guard lock(pLock);
    return pRefused;
}

int LoopbackProxy::Upstream() const
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(pHost.constData(), QByteArray::number(pUpstreamPort).constData(), &hints, &found) != 0)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool connected = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!connected) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

qsizetype LoopbackProxy::Match(Way way, const QByteArray &bytes)
{
    Trigger &t = pTrigger;
    if (!t.armed)
        return -1;
    if (!t.after.isEmpty() && t.afterWay == way) {
        // The after text is tracked on its own way, even when that differs from the trigger's.
        // afterTail keeps its last size minus one bytes, so a copy split over two reads is still
        // found.
        const QByteArray window = t.afterTail + bytes;
        t.afterSeen = t.afterSeen || window.contains(t.after);
        t.afterTail = window.right(t.after.size() - 1);
    }
    if (t.way != way)
        return -1;
    if (t.atByte > 0) {
        // pBytes does not yet include this read. With before 10, a read of 5 bytes and atByte 12,
        // the offset is 1, which is the 12th byte; once before is past atByte the offset is 0.
        const qint64 before = pBytes[wayIndex(way)];
        if (before + bytes.size() < t.atByte)
            return -1;
        return qsizetype(qMax<qint64>(0, t.atByte - 1 - before));
    }
    // The text may begin in the bytes of an earlier read: search them with this one.
    const QByteArray window = t.tail + bytes;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = window.indexOf(t.text, from);
        if (at < 0)
            break;
        // A copy not preceded by the after text is skipped, and each counted copy uses up the
        // after text, so the next one needs a fresh copy.
        if (!t.after.isEmpty() && !t.afterSeen) {
            from = at + t.text.size();
            continue;
        }
        t.afterSeen = false;
        if (--t.remaining == 0)
            return qMax<qsizetype>(0, at - t.tail.size());
        from = at + t.text.size();
    }
    // The tail holds no bytes before from, so a copy already counted is never counted twice. It
    // holds at most text size minus one bytes: with COMMIT, up to 5 bytes carry over.
    const qsizetype keep = qMin<qsizetype>(window.size() - from, t.text.size() - 1);
    t.tail = keep > 0 ? window.right(keep) : QByteArray();
    return -1;
}

bool LoopbackProxy::Write(Link &link, Way way, const QByteArray &bytes)
{
    const int to = link.fd[1 - wayIndex(way)];
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Loops over partial writes; a failed or zero write returns false, and Run then closes the
        // link.
        const ssize_t n = ::write(to, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool LoopbackProxy::Pass(Link &link, Way way, QByteArray bytes, std::vector<std::function<void()>> &calls)
{
    const int w = wayIndex(way);
    // The trigger, the counts and the record all see the rewritten bytes.
    if (pRewrite[w])
        bytes = pRewrite[w](bytes);
    const qsizetype at = Match(way, bytes);
    pBytes[w] += bytes.size();
    if (pRecording)
        pTranscript.push_back({way, bytes});
    if (at >= 0) {
        const Act act = pTrigger.act;
        // Queued, not called: Run calls it after releasing the lock, so it may call Cut or other
        // locking methods.
        if (pTrigger.then)
            calls.push_back(std::move(pTrigger.then));
        pTrigger.armed = false;
        pFired = true;
        pChanged.notify_all();
        if (act != Act::Pass) {
            // The bytes before the match go out first, and only when that way relays.
            if (pMode[w] == Mode::Relay && !Write(link, way, bytes.left(at)))
                return false;
            bytes = bytes.mid(at);
            if (act == Act::Cut)
                return false;
            // The mode belongs to the way, so from here on it applies to every link until SetMode
            // or Reset.
            pMode[w] = act == Act::Hold ? Mode::Hold : Mode::Drop;
        }
    }
    switch (pMode[w]) {
    case Mode::Relay:
        return Write(link, way, bytes);
    case Mode::Hold:
        link.held[w] += bytes;
        return true;
    case Mode::Drop:
        return true;
    }
    return true;
}

void LoopbackProxy::CloseAll(bool reset)
{
    for (const Link &link : pLinks) {
        if (reset) {
            // A zero linger timeout makes close send a reset on the client end.
            const linger abortive{1, 0};
            ::setsockopt(link.fd[0], SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        ::close(link.fd[0]);
        ::close(link.fd[1]);
    }
    pLinks.clear();
}

void LoopbackProxy::Run()
{
    std::unique_lock lock(pLock);
    for (;;) {
        if (pStop)
            break;
        // Handled at the top of each pass, before the next poll; this also serves a cut asked from
        // a trigger callback on this thread.
        if (pCutAsked) {
            CloseAll(pResetAsked);
            pCutAsked = false;
            pResetAsked = false;
            pChanged.notify_all();
        }
        // Held bytes go on once their way relays again.
        for (Link &link : pLinks)
            for (Way way : {Way::ToServer, Way::ToClient})
                if (pMode[wayIndex(way)] == Mode::Relay && !link.held[wayIndex(way)].isEmpty()) {
                    Write(link, way, link.held[wayIndex(way)]);
                    link.held[wayIndex(way)].clear();
                }
        std::vector<pollfd> fds{{pWake[0], POLLIN, 0}, {pListener, POLLIN, 0}};
        for (const Link &link : pLinks) {
            fds.push_back({link.fd[0], POLLIN, 0});
            fds.push_back({link.fd[1], POLLIN, 0});
        }
        const size_t polled = pLinks.size();
        lock.unlock();
        const int ready = ::poll(fds.data(), fds.size(), -1);
        lock.lock();
        if (ready < 0)
            break;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            [[maybe_unused]] const ssize_t n = ::read(pWake[0], drain, sizeof drain);
            // A cut or a stop asked meanwhile comes first: the links polled may be gone.
            if (pCutAsked || pStop)
                continue;
        }
        std::vector<std::function<void()>> calls;
        // Each way of link i is read from slot 2 + 2i plus its way index. Once a read or write
        // fails, the other way is not read.
        for (size_t i = 0; i < polled && i < pLinks.size(); ++i) {
            bool open = true;
            for (Way way : {Way::ToServer, Way::ToClient}) {
                const pollfd &in = fds[2 + 2 * i + size_t(wayIndex(way))];
                if (!open || !(in.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[65536];
                const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
                open = got > 0 && Pass(pLinks[i], way, QByteArray(buffer, got), calls);
            }
            if (!open) {
                ::close(pLinks[i].fd[0]);
                ::close(pLinks[i].fd[1]);
                pLinks[i].fd[0] = -1;
            }
        }
        std::erase_if(pLinks, [](const Link &link) { return link.fd[0] < 0; });
        if (fds[1].revents & POLLIN) {
            const int client = ::accept(pListener, nullptr, nullptr);
            // While refusing, the link is accepted and closed at once, so the client sees its
            // connection closed; it is counted in pRefused.
            const bool refused = client >= 0 && std::chrono::steady_clock::now() < pRefuseUntil;
            pRefused += refused ? 1 : 0;
            const int server = client >= 0 && !refused ? Upstream() : -1;
            if (server >= 0) {
                pLinks.push_back({{client, server}, {}});
                ++pLinkCount;
            } else if (client >= 0) {
                ::close(client);
            }
        }
        // The lock is taken back before the next pass, so whatever the callbacks changed is seen
        // at the loop's top.
        if (!calls.empty()) {
            lock.unlock();
            for (const auto &call : calls)
                call();
            lock.lock();
        }
    }
    // Clearing pCutAsked with a notify on exit lets a Cut waiting on another thread return.
    CloseAll();
    pCutAsked = false;
    pChanged.notify_all();
}

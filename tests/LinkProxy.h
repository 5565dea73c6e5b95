/*
 * Relays each connection accepted on loopback byte for byte to the upstream host and port, on one
 * background thread that owns every link. The test thread reaches that thread only through a pipe.
 * A "c" byte makes it close all links and raise a counter under the mutex, which Cut waits on. Any
 * other byte, or a failed read, ends the thread.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// A loopback relay in front of a test server (PostgreSQL, Dovecot). Cut ends every link through
// it and goes on taking new ones: to the program the link is lost and can be made again. Stop
// cuts every link and refuses new ones: to the program the server is gone. Both have taken
// effect when they return.
class LinkProxy {
public:
    // When any setup step fails the thread never starts: Port stays 0, and Cut and Stop return at
    // once because the thread is not joinable.
    LinkProxy(const QByteArray &host, quint16 port) : pHost(host), pPort(port)
    {
        pListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed address leaves the port at 0, so bind takes a free one and getsockname reads
        // it back.
        socklen_t length = sizeof address;
        if (::bind(pListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(pListener, 8) != 0
            || ::getsockname(pListener, reinterpret_cast<sockaddr *>(&address), &length) != 0 || ::pipe(pWake) != 0)
            return;
        Port = ntohs(address.sin_port);
        pThread = std::thread([this] { Relay(); });
    }
    ~LinkProxy()
    {
        Stop();
        if (pListener >= 0)
            ::close(pListener);
    }
    LinkProxy(const LinkProxy &) = delete;
    LinkProxy &operator=(const LinkProxy &) = delete;

    void Cut()
    {
        if (!pThread.joinable())
            return;
        std::unique_lock lock(pMutex);
        // Waiting for the count to differ from the one read before the write ignores spurious
        // wakeups, and the wait frees the lock so the relay can raise it.
        const int cuts = pCuts;
        EXPECT_EQ(::write(pWake[1], "c", 1), 1);
        pDone.wait(lock, [&] { return pCuts != cuts; });
    }

    void Stop()
    {
        if (!pThread.joinable())
            return;
        // Any byte but c ends the relay loop, which closes every link as it exits; after the join
        // the thread is no longer joinable, so the destructor's second Stop does nothing.
        EXPECT_EQ(::write(pWake[1], "x", 1), 1);
        pThread.join();
        ::close(pListener);
        pListener = -1;
        ::close(pWake[0]);
        ::close(pWake[1]);
    }

    // Links taken so far.
    int Accepted() const { return pAccepted; }

    quint16 Port = 0;

private:
    int Upstream() const
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (::getaddrinfo(pHost.constData(), QByteArray::number(pPort).constData(), &hints, &found) != 0)
            return -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const bool connected = ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
        ::freeaddrinfo(found);
        if (!connected) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static void CloseAll(std::vector<std::pair<int, int>> &links)
    {
        for (const auto &[a, b] : links) {
            ::close(a);
            ::close(b);
        }
        links.clear();
    }

    void Relay()
    {
        std::vector<std::pair<int, int>> links;
        for (;;) {
            // Rebuilt on each pass: slot 0 is the wake pipe, slot 1 the listener, then the client
            // and server ends of link i at 2 + 2i and 3 + 2i.
            std::vector<pollfd> fds{{pWake[0], POLLIN, 0}, {pListener, POLLIN, 0}};
            for (const auto &[a, b] : links) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0)
                break;
            // A command is handled before the traffic of the same poll, and after a cut the loop
            // starts over, so no closed descriptor is read.
            if (fds[0].revents & POLLIN) {
                char command = 'x';
                if (::read(pWake[0], &command, 1) != 1 || command != 'c')
                    break;
                CloseAll(links);
                {
                    const std::lock_guard lock(pMutex);
                    ++pCuts;
                }
                pDone.notify_all();
                continue;
            }
            if (fds[1].revents & POLLIN) {
                const int client = ::accept(pListener, nullptr, nullptr);
                const int server = client >= 0 ? Upstream() : -1;
                if (server >= 0) {
                    links.emplace_back(client, server);
                    ++pAccepted;
                } else if (client >= 0) {
                    ::close(client);
                }
            }
            // Links accepted just now have no poll entry yet.
            for (size_t i = 0; 3 + 2 * i < fds.size(); ++i) {
                bool open = true;
                // Each link is read both ways, for instance for link 0 bytes ready on fds[2] are
                // written to fds[3].fd and bytes on fds[3] to fds[2].fd.
                for (const auto &[in, out] : {std::pair{fds[2 + 2 * i], fds[3 + 2 * i].fd},
                                              std::pair{fds[3 + 2 * i], fds[2 + 2 * i].fd}}) {
                    if (!(in.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[65536];
                    const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
                    // An end of file, a read error or a short write ends the link in both ways.
                    open = open && got > 0 && ::write(out, buffer, size_t(got)) == got;
                }
                if (!open) {
                    ::close(links[i].first);
                    ::close(links[i].second);
                    // Marked rather than erased so that index i keeps matching its poll slots for
                    // the rest of the loop.
                    links[i] = {-1, -1};
                }
            }
            std::erase_if(links, [](const std::pair<int, int> &link) { return link.first < 0; });
        }
        CloseAll(links);
    }

    QByteArray pHost;
    quint16 pPort = 0;
    int pListener = -1;
    int pWake[2] = {-1, -1};
    std::thread pThread;
    // Atomic because the test thread reads it while the relay thread counts.
    std::atomic<int> pAccepted{0};
    std::mutex pMutex;
    std::condition_variable pDone;
    int pCuts = 0;
};

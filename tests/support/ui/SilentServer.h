// A server on the loopback interface that takes every connection, reads what
// comes and never answers: a print server or a cloud that has hung. It counts
// the HTTP requests it was sent, so that a test can tell how often a client
// asked without timing it.
#pragma once

#include "support/Loopback.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

class SilentServer {
public:
    SilentServer()
    {
        m_fd = ListenLoopback(m_nPort);
        if (m_fd < 0 || pipe2(m_wake, O_CLOEXEC) != 0)
            return;
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentServer()
    {
        if (m_thread.joinable()) {
            const char stop = 0;
            (void)!write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        for (int fd : {m_fd, m_wake[0], m_wake[1]})
            if (fd >= 0)
                close(fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool Ok() const { return m_thread.joinable(); }
    uint16_t Port() const { return m_nPort; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
    // Request lines received so far, on all connections.
    int Requests() const { return m_nRequests.load(); }

private:
    void Serve()
    {
        struct Peer {
            int fd;
            std::string head;  // the last bytes, for a request line cut between reads
        };
        std::vector<Peer> peers;
        for (;;) {
            std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_fd, POLLIN, 0}};
            for (const Peer& peer : peers)
                fds.push_back({peer.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents)
                break;
            if (fds[1].revents) {
                const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    peers.push_back({fd, {}});
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                Peer& peer = peers[i - 2];
                char buf[4096];
                const ssize_t n = read(peer.fd, buf, sizeof buf);
                if (n <= 0) {
                    close(peer.fd);
                    peer.fd = -1;
                    continue;
                }
                std::string text = peer.head + std::string(buf, static_cast<size_t>(n));
                for (size_t at = text.find("POST /"); at != std::string::npos; at = text.find("POST /", at + 1))
                    ++m_nRequests;
                peer.head = text.substr(text.size() > 5 ? text.size() - 5 : 0);
            }
            std::erase_if(peers, [](const Peer& peer) { return peer.fd < 0; });
        }
        for (const Peer& peer : peers)
            close(peer.fd);
    }

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_nPort = 0;
    std::atomic<int> m_nRequests{0};
    std::thread m_thread;
};

}  // namespace testsupport

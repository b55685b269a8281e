// A manual-reset event: once set it stays set until reset, and every waiter
// is released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled = false) : m_bSignalled(signalled) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bSignalled = true;
        m_cv.notify_all();
    }

    void Reset() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bSignalled = false;
    }

    // True when the event is or becomes set within timeoutMs, false when the
    // time ran out.
    bool Wait(int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                             [this] { return m_bSignalled; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bSignalled;
};

}  // namespace platform

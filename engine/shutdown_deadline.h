#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// A last guard for shutdown: should the orderly path stall past `grace` (a
// request stuck somewhere no child kill or socket shutdown reaches), the
// database is folded back through a connection of its own and the process
// ends at once. Going out of scope (the orderly path finished) disarms it.
class ShutdownDeadline {
public:
    ShutdownDeadline(std::string databasePath, std::chrono::milliseconds grace);
    ~ShutdownDeadline();
    ShutdownDeadline(const ShutdownDeadline&) = delete;
    ShutdownDeadline& operator=(const ShutdownDeadline&) = delete;

private:
    std::mutex lock_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watcher_;
};

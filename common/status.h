#pragma once

#include <string>
#include <utility>

// The outcome of an operation that can fail: a success flag and, on failure,
// a sentence for the user. Routers turn a failed Status into the error envelope.
struct Status {
    bool ok = true;
    std::string message;

    static Status Success() { return {}; }
    static Status Failure(std::string text) { return {false, std::move(text)}; }
    explicit operator bool() const { return ok; }
};

/*
 * Answers real HTTP requests with prepared replies and records what arrived. One thread accepts
 * connections, and each connection gets its own thread, which reads a single request, records it,
 * runs an optional hook and sends the reply. The prepared replies and the records are keyed by
 * path without the query and shared under lock_. Descriptors stay open until the destructor, which
 * stops and joins the threads in a fixed order before closing them.
 */
#include "tests/support/fake_web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace {

// send may take only part of the data, so the rest is offered again until all is handed over.
// MSG_NOSIGNAL turns a client that has gone into a false result instead of a SIGPIPE that would
// end the test process.
bool SendAll(int descriptor, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t count = ::send(descriptor, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

// Reads up to the blank line, or until 64 KiB are reached or the client stops sending. recv does
// not stop at the blank line, so the result may already hold the start of the body, which ReadBody
// picks up.
std::string ReadHead(int descriptor) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        head.append(buffer, static_cast<size_t>(count));
    }
    return head;
}

// The body after the head, as long as its Content-Length says (none without one).
std::string ReadBody(int descriptor, const std::string& received) {
    const size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) return {};
    // Header names are case-insensitive, so the search runs on a lowercase copy; the body is taken
    // from the original.
    std::string lower = received.substr(0, end);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t field = lower.find("\r\ncontent-length:");
    if (field == std::string::npos) return {};
    // 17 is the length of "\r\ncontent-length:", 2 + 15. stoul skips the blank after the colon and
    // stops at the line end.
    const size_t length = std::stoul(lower.substr(field + 17));
    // Starts with the bytes that came along with the head; the loop fetches only what is still
    // lacking. If the client closes early, the shorter body is returned.
    std::string body = received.substr(end + 4);
    char buffer[4096];
    while (body.size() < length) {
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        body.append(buffer, static_cast<size_t>(count));
    }
    return body;
}

// For "GET /a?x=1 HTTP/1.1", start is 3 and end is 6, which gives "/a". Dropping the query lets
// one prepared answer serve a path with any parameters.
std::string PathOf(const std::string& head) {
    const size_t start = head.find(' ');
    if (start == std::string::npos) return {};
    const size_t end = head.find_first_of(" ?", start + 1);
    return head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

// The port is left at 0, so the system picks a free one and getsockname reads it back; servers can
// run side by side without agreeing on ports. The accept thread starts last, when the listener and
// port are ready.
FakeWebServer::FakeWebServer(const std::string& bindAddress) : address_(bindAddress) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    if (::inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the fake web server cannot listen");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The order matters: the flag is set before the listener is shut down, so the woken accept loop
// sees it and returns. Once that thread is joined, no connection or thread can be added.
FakeWebServer::~FakeWebServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        // Shutting the sockets down wakes threads blocked in recv or send. The lock is released
        // before the joins, because Serve takes it and would otherwise wait forever.
        std::lock_guard guard(lock_);
        for (const int descriptor : connections_) ::shutdown(descriptor, SHUT_RDWR);
    }
    for (auto& thread : threads_) thread.join();
    // Closed only after the joins, so a descriptor number cannot be reused while a thread still
    // works with it.
    for (const int descriptor : connections_) ::close(descriptor);
    ::close(listener_);
}

// Replaces the earlier answer for the path. A request that has already copied its answer in Serve
// keeps the old one.
void FakeWebServer::Answer(const std::string& path, FakeAnswer answer) {
    std::lock_guard guard(lock_);
    answers_[path] = std::move(answer);
}

std::string FakeWebServer::Url(const std::string& pathAndQuery) const {
    return "http://" + address_ + ":" + std::to_string(port_) + pathAndQuery;
}

// A request is counted before its reply is sent, so a client that has its reply finds it included
// here.
int FakeWebServer::Hits(const std::string& path) const {
    std::lock_guard guard(lock_);
    const auto found = hits_.find(path);
    return found == hits_.end() ? 0 : found->second;
}

std::string FakeWebServer::LastRequest(const std::string& path) const {
    std::lock_guard guard(lock_);
    const auto found = lastRequests_.find(path);
    return found == lastRequests_.end() ? std::string() : found->second;
}

// Returns a copy in the order the requests were recorded, with an empty string for a request
// without a body.
std::vector<std::string> FakeWebServer::Bodies(const std::string& path) const {
    std::lock_guard guard(lock_);
    const auto found = bodies_.find(path);
    return found == bodies_.end() ? std::vector<std::string>() : found->second;
}

void FakeWebServer::AcceptLoop() {
    while (!stopping_) {
        const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (stopping_) return;
            continue;
        }
        // Held while both lists grow, so the new thread cannot record its request until its
        // descriptor and thread are listed.
        std::lock_guard guard(lock_);
        connections_.push_back(descriptor);
        threads_.emplace_back([this, descriptor] { Serve(descriptor); });
    }
}

void FakeWebServer::Serve(int descriptor) {
    const std::string head = ReadHead(descriptor);
    const std::string path = PathOf(head);
    std::string body = ReadBody(descriptor, head);
    // The reply for a path without a prepared answer.
    FakeAnswer answer{FakeAnswer::Kind::Fixed, 404, "text/plain", "not found"};
    std::string location;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard guard(lock_);
        ++hits_[path];
        lastRequests_[path] = head;
        bodies_[path].push_back(body);
        if (const auto found = answers_.find(path); found != answers_.end()) answer = found->second;
        if (const auto found = locations_.find(path); found != locations_.end()) location = found->second;
        if (const auto found = hooks_.find(path); found != hooks_.end()) hook = found->second;
    }
    // Runs on a copy and outside the lock, so a hook may call Answer or Hits without a deadlock.
    // The answer for this request is already copied, so a change made by the hook applies from the
    // next one.
    if (hook) hook(body);
    Send(descriptor, answer, location);
    ::shutdown(descriptor, SHUT_WR);
}

// The hook gets the request body on the connection's thread, after the request is recorded and
// before any byte of the reply; blocking in it delays that reply.
void FakeWebServer::BeforeAnswer(const std::string& path, std::function<void(const std::string&)> hook) {
    std::lock_guard guard(lock_);
    hooks_[path] = std::move(hook);
}

// Both maps change under one lock, so no request can see the redirect status without its Location.
void FakeWebServer::Redirect(const std::string& path, int status, const std::string& location) {
    std::lock_guard guard(lock_);
    answers_[path] = {FakeAnswer::Kind::Fixed, status, "text/html", "<a>moved</a>"};
    locations_[path] = location;
}

void FakeWebServer::Send(int descriptor, const FakeAnswer& answer, const std::string& location) {
    using Kind = FakeAnswer::Kind;
    if (answer.kind == Kind::Silent) {
        // Sends nothing, but wakes at least every 50 ms to notice the server stopping, and ends
        // when the client closes.
        while (!stopping_) {
            pollfd entry{descriptor, POLLIN, 0};
            if (::poll(&entry, 1, 50) > 0) {
                char sink[256];
                if (::recv(descriptor, sink, sizeof sink, 0) <= 0) return;
            }
        }
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Fake\r\nContent-Type: " + answer.contentType +
                       "\r\nConnection: close\r\n";
    if (!location.empty()) head += "Location: " + location + "\r\n";
    if (answer.kind == Kind::Fixed || answer.kind == Kind::CutShort) {
        // CutShort announces twice what it sends: a body of 10 bytes goes out under Content-Length
        // 20, so the client sees the connection end too early.
        const size_t announced = answer.body.size() * (answer.kind == Kind::CutShort ? 2 : 1);
        head += "Content-Length: " + std::to_string(announced) + "\r\n";
    }
    head += "\r\n";
    if (!SendAll(descriptor, head)) return;
    if (answer.kind == Kind::Fixed || answer.kind == Kind::CutShort) {
        SendAll(descriptor, answer.body);
        return;
    }
    // The remaining kinds have no Content-Length and stream until the client leaves or the server
    // stops. By default Live sends 1024 bytes with a pause of 50 ms, about 20 KiB a second;
    // otherwise 64 KiB blocks follow without a pause.
    const std::string chunk = answer.body.empty() ? std::string(answer.kind == Kind::Live ? 1024 : 65536, 'a') : answer.body;
    while (!stopping_ && SendAll(descriptor, chunk))
        if (answer.kind == Kind::Live) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

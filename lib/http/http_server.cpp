/*
 * Answers HTTP requests over IPv4, one request per connection and one detached thread per
 * connection. Serve waits on the listening socket and an eventfd, admits or refuses each client by
 * total and per-address counts, and hands admitted sockets to a thread. That thread reads the
 * head, picks a body limit from the route, reads the body against the shared budget, runs the
 * handler, writes the answer and then removes its own bookkeeping. The connection map and the
 * per-address counts are shared between threads under connectionsLock_. Listen must succeed before
 * Serve does anything, and destruction waits until the last connection has been forgotten.
 */
#include "lib/http/http_server.h"

#include "common/text.h"
#include "lib/http/incoming_body.h"
#include "lib/http/socket_stream.h"
#include "lib/json/json_writer.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

// Loops because send may take only part of the data. On a connection's thread the timeout from
// SetSendTimeout makes a stalled send fail with an error other than EINTR, so a client that stops
// reading ends the loop with false. MSG_NOSIGNAL turns a closed peer into an error return instead
// of a SIGPIPE.
bool SendAll(int descriptor, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(descriptor, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Copies the range inside the kernel. sendfile advances the local offset itself and leaves the
// descriptor's own file position alone, so only the remaining count is kept here. Each call asks
// for at most 1 GiB: a 2.5 GiB range needs at least three calls, and more when the kernel sends
// less than asked.
bool SendFileBytes(int descriptor, const FileSource& file) {
    off_t offset = static_cast<off_t>(file.Offset());
    uint64_t left = file.Length();
    while (left > 0) {
        const size_t chunk = left > (1u << 30) ? (1u << 30) : static_cast<size_t>(left);
        const ssize_t sent = ::sendfile(descriptor, file.Descriptor(), &offset, chunk);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (sent == 0) return false;  // the file became shorter than announced
        left -= static_cast<uint64_t>(sent);
    }
    return true;
}

// These headers are written by ResponseHead itself. A handler's own copy is dropped there so that
// the answer cannot carry two lengths or contradict the close after it.
bool IsFramingHeader(std::string_view name) {
    return EqualsIgnoreCase(name, "Content-Length") || EqualsIgnoreCase(name, "Transfer-Encoding") ||
           EqualsIgnoreCase(name, "Connection");
}

// A streamed body has no length: it ends when the connection closes.
std::string ResponseHead(const Response& response, std::optional<uint64_t> bodyLength) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
    head += ReasonPhrase(response.status);
    head += "\r\n";
    for (const auto& header : response.headers) {
        if (IsFramingHeader(header.name)) continue;
        head += header.name + ": " + header.value + "\r\n";
    }
    head += "Connection: close\r\n";
    if (bodyLength) head += "Content-Length: " + std::to_string(*bodyLength) + "\r\n";
    head += "\r\n";
    return head;
}

// Lends the connection's socket to a streaming handler without owning it; the descriptor is closed
// later by ForgetConnection.
class SocketStreamWriter : public StreamWriter {
public:
    explicit SocketStreamWriter(int descriptor) : descriptor_(descriptor) {}
    bool Write(std::string_view piece) override { return SendAll(descriptor_, piece.data(), piece.size()); }
    bool PeerGone() override {
        // The zero timeout makes this a check that never waits. POLLRDHUP also fires when the
        // client has merely shut down its sending side, so such a client counts as gone too.
        pollfd entry{descriptor_, POLLRDHUP, 0};
        return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

private:
    int descriptor_;
};

// A stream takes precedence over a file, and a file over the body string. With headOnly the head
// still announces the length the body would have had, but nothing follows it. Send failures need
// no handling here because the connection closes after the answer either way, and a client can
// tell a cut body from the announced length.
void WriteResponse(int descriptor, const Response& response, bool headOnly) {
    if (response.stream) {
        const std::string head = ResponseHead(response, std::nullopt);
        if (!SendAll(descriptor, head.data(), head.size()) || headOnly) return;
        SocketStreamWriter writer(descriptor);
        response.stream(writer);
        return;
    }
    const uint64_t length = response.file ? response.file->Length() : response.body.size();
    const std::string head = ResponseHead(response, length);
    if (!SendAll(descriptor, head.data(), head.size()) || headOnly) return;
    if (response.file)
        SendFileBytes(descriptor, *response.file);
    else
        SendAll(descriptor, response.body.data(), response.body.size());
}

Response PlainAnswer(int status, std::string_view text) {
    Response response;
    response.status = status;
    response.SetHeader("Content-Type", "text/plain; charset=utf-8");
    response.body = std::string(text);
    return response;
}

Response ErrorEnvelope(int status, std::string_view message) {
    Response response;
    response.status = status;
    response.SetHeader("Content-Type", "application/json; charset=utf-8");
    response.SetHeader("Cache-Control", "no-cache");
    response.body = "{\"ok\":false,\"error\":" + JsonQuote(message) + "}";
    return response;
}

// After the answer, half-close and read what the client still sends for a
// moment, so that unread request bytes do not turn our close into a reset
// that could destroy the answer before the client has read it.
void LingeringClose(int descriptor) {
    ::shutdown(descriptor, SHUT_WR);
    char sink[16384];
    // Two bounds keep a slow or endless sender from holding the thread: two seconds in total, not
    // per read, and about 4 MiB of discarded data. The descriptor stays open afterwards, since
    // closing it is left to ForgetConnection.
    const auto until = Clock::now() + std::chrono::milliseconds(2000);
    size_t drained = 0;
    while (drained < (4u << 20)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // A negative timeout would make poll wait without end, so an expired deadline has to leave
        // the loop here.
        if (left <= 0) break;
        pollfd entry{descriptor, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t received = ::recv(descriptor, sink, sizeof sink, 0);
        if (received <= 0) break;
        drained += static_cast<size_t>(received);
    }
}

// An absolute-form target ("http://host/path") is reduced to its path.
std::string_view WithoutScheme(std::string_view target) {
    const size_t scheme = target.find("://");
    if (!target.empty() && target[0] != '/' && scheme != std::string_view::npos) {
        const size_t slash = target.find('/', scheme + 3);
        return slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    return target;
}

// Gives the body-kind lookup the same undecoded path that SplitTarget later gives the handler, so
// both judge the same route. Without a question mark find returns npos and substr keeps
// everything. The result is a view, valid only as long as the target's text.
std::string_view PathOf(std::string_view target) {
    target = WithoutScheme(target);
    return target.substr(0, target.find('?'));
}

// Splits at the first question mark only: "/a?x=1?y" gives path "/a" and query "x=1?y".
// request.target must be set before the call and keeps its full text.
void SplitTarget(Request& request) {
    const std::string_view target = WithoutScheme(request.target);
    const size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    request.query = question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
}

// Bodies at least this large give their memory back to the system once answered.
constexpr size_t kLargeBody = 1u << 20;

// The answer to a request that could not be read, or nothing for timeouts
// and vanished clients.
std::optional<Response> RefusalFor(const boost::system::error_code& ec, bool budgetSpent) {
    // Checked first because a budget refusal arrives as no_buffer_space, which none of the cases
    // below match, so the client would get no answer.
    if (budgetSpent) {
        Response busy = ErrorEnvelope(503, "The engine is busy. Please try again in a moment.");
        busy.SetHeader("Retry-After", "1");
        return busy;
    }
    if (ec == bhttp::error::header_limit) return PlainAnswer(431, "Request headers too large");
    if (ec == bhttp::error::body_limit || ec == bhttp::error::buffer_overflow)
        return PlainAnswer(413, "Request body too large");
    if (ec == boost::asio::error::no_memory)
        return ErrorEnvelope(503, "The engine is busy. Please try again in a moment.");
    // Comparing categories catches the remaining HTTP parser errors, such as an oversized chunk
    // extension, as a 400. The two excluded codes belong to the same category but mean that the
    // client closed before finishing its request.
    if (ec.category() == bhttp::make_error_code(bhttp::error::header_limit).category() &&
        ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
        return PlainAnswer(400, "Bad request");
    return std::nullopt;
}

std::string PeerText(const sockaddr_in& address) {
    // Zeroed so that a failed conversion yields an empty string rather than stray bytes.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

// Splits the limit into whole seconds and a microsecond remainder: 1500 ms becomes 1 s and 500000
// us. The limit applies to each blocking send, not to the answer as a whole, and a value of zero
// means no timeout at all.
void SetSendTimeout(int descriptor, std::chrono::milliseconds limit) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

}  // namespace

// A kind without a case of its own falls through to the small limit, the same one used when the
// server has no lookup.
uint64_t ServerLimits::BodyBytes(BodyKind kind) const {
    switch (kind) {
        case BodyKind::WholeFile: return wholeFileBodyBytes;
        case BodyKind::StateSave: return stateBodyBytes;
        case BodyKind::Small: break;
    }
    return smallBodyBytes;
}

// With the default limits, 1024 open files leave 1024 - 128 = 896 usable, or 448 connections at
// two descriptors each; 65536 would allow 32704 and is cut to 1024. A limit below the reserve
// gives 0, raised to 1. The max calls prevent a division by zero and a clamp whose upper bound
// lies under its lower one.
int ServerLimits::ConnectionCap(uint64_t openFiles) const {
    const uint64_t reserved = static_cast<uint64_t>(std::max(reservedDescriptors, 0));
    const uint64_t usable = openFiles > reserved ? openFiles - reserved : 0;
    const uint64_t fits = usable / static_cast<uint64_t>(std::max(descriptorsPerConnection, 1));
    return static_cast<int>(std::clamp<uint64_t>(fits, 1, static_cast<uint64_t>(std::max(maxConnections, 1))));
}

// Created by StartConnectionThread and owned by the connection's thread once that runs. Other
// threads reach it only through openConnections_ while holding connectionsLock_, and
// ForgetConnection removes the entry before the object is freed.
struct Server::Connection {
    Server* server;
    int descriptor;
    std::string peer;
    // Set once the request is over and the answer (if any) is being written:
    // from then on a client that has closed its end holds nothing open.
    std::atomic<bool> finishing{false};
    bool countedForPeer = true;  // under connectionsLock_
};

// The cap starts at the configured maximum, and Listen may lower it. The eventfd is non-blocking
// so that Stop cannot hang while writing to it.
Server::Server(Handler handler, ServerLimits limits, BodyKindLookup bodyKinds)
    : handler_(std::move(handler)),
      limits_(limits),
      bodyKinds_(std::move(bodyKinds)),
      budget_(limits.bodiesInFlightBytes),
      connectionCap_(limits.maxConnections),
      wakeup_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Connection threads are detached and use this object's members, so the destructor has to wait for
// their count to reach zero before those go away. It does not wait for a thread still inside
// Serve; the caller must have ended that first.
Server::~Server() {
    Stop();
    WaitForConnections();
    if (listener_ >= 0) ::close(listener_);
    if (wakeup_ >= 0) ::close(wakeup_);
    if (spare_ >= 0) ::close(spare_);
}

Status Server::Listen(uint16_t port) {
    if (listener_ >= 0) return Status::Failure("The server is already listening.");
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return Status::Failure(std::strerror(errno));
    // Allows the port to be bound again while connections of an earlier run still linger in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, SOMAXCONN) != 0) {
        // Copied before the close, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        ::close(descriptor);
        return Status::Failure("Could not listen on port " + std::to_string(port) + ": " + reason);
    }
    // Fits the cap to the process's soft descriptor limit. If that limit is unlimited or cannot be
    // read, the configured maximum stays in force.
    rlimit openFiles{};
    if (::getrlimit(RLIMIT_NOFILE, &openFiles) == 0 && openFiles.rlim_cur != RLIM_INFINITY)
        connectionCap_ = limits_.ConnectionCap(openFiles.rlim_cur);
    if (spare_ < 0) spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    listener_ = descriptor;
    listening_ = true;
    return Status::Success();
}

// Both descriptors are polled without a timeout, so Stop has to write to the eventfd to end the
// wait. That value is never read back and stopping_ is never reset, so a stopped server does not
// start accepting again.
void Server::Serve() {
    while (listening_ && !stopping_) {
        pollfd entries[2] = {{listener_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (entries[1].revents != 0 || stopping_) break;
        try {
            AcceptOne();
        } catch (...) {
            // Out of memory for one connection's bookkeeping: that client is dropped, the server goes on.
        }
    }
    listening_ = false;
    if (listener_ >= 0) ::close(listener_);  // refuse new connections at once, not only when freed
    listener_ = -1;
}

// Runs on the Serve thread, one client at a time. After MayConnect returns true the client is
// counted, and each later path has to lead to ForgetConnection exactly once to undo that.
void Server::AcceptOne() {
    sockaddr_in address{};
    const int descriptor = AcceptWithSpareDescriptor(address);
    if (descriptor < 0) return;
    std::string peer = PeerText(address);
    if (!MayConnect(peer)) return RefuseBusy(descriptor);
    StartConnectionThread(descriptor, std::move(peer));
}

// When the process is out of descriptors, the spare one is given up for a
// moment so that the waiting client gets the busy answer instead of silence.
int Server::AcceptWithSpareDescriptor(sockaddr_in& address) {
    socklen_t length = sizeof address;
    const int descriptor = ::accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    // Only running out of descriptors, in the process or system-wide, goes on to the spare; other
    // failures simply return -1 and Serve polls again.
    if (descriptor >= 0 || (errno != EMFILE && errno != ENFILE)) return descriptor;
    if (spare_ >= 0) {
        ::close(spare_);
        spare_ = -1;
        const int refused = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (refused >= 0) RefuseBusy(refused);
        spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    // The waiting client keeps the listener readable, so without this pause Serve would spin
    // through poll and a failing accept.
    if (spare_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return -1;
}

// Counts the connection in when both the total and the address's share allow it.
bool Server::MayConnect(const std::string& peer) {
    std::lock_guard lock(connectionsLock_);
    // Tested before the map is touched, so a refusal on the total leaves no empty entry for the
    // address.
    if (active_ >= connectionCap_) return false;
    int& fromPeer = perAddress_[peer];
    // With a share of 64 in use and three of those connections finished and closed by the client,
    // the count drops to 61 and the new one makes it 62. Their threads still run, so active_ is
    // not lowered and the total cap keeps counting them. The reference stays valid because the
    // called method does not change perAddress_.
    if (fromPeer >= limits_.maxConnectionsPerAddress) fromPeer -= ReleaseClosedConnectionsOf(peer);
    if (fromPeer >= limits_.maxConnectionsPerAddress) {
        // The lookup above creates an entry when there is none; this removes it again when a limit
        // of zero or less refuses the address's first connection.
        if (fromPeer == 0) perAddress_.erase(peer);
        return false;
    }
    ++fromPeer;
    ++active_;
    return true;
}

// A client that reads its answer and connects again at once can be faster than
// the thread of its old connection, which still has to notice the close and
// wind down. Connections of `peer` that are finishing and whose client has
// closed its end stop counting toward the address's share here, so a client
// is refused only for connections it really holds open. Under connectionsLock_.
int Server::ReleaseClosedConnectionsOf(const std::string& peer) {
    std::vector<pollfd> entries;
    std::vector<Connection*> candidates;
    for (const auto& [descriptor, connection] : openConnections_) {
        // Connections already released are skipped, otherwise one connection would be subtracted
        // from the address's share twice.
        if (!connection->countedForPeer || !connection->finishing || connection->peer != peer) continue;
        entries.push_back({descriptor, POLLRDHUP, 0});
        candidates.push_back(connection);
    }
    // Polls without waiting, because connectionsLock_ is held and other connections need it to
    // finish.
    if (entries.empty() || ::poll(entries.data(), entries.size(), 0) <= 0) return 0;
    int released = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if ((entries[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
        // Tells ForgetConnection not to lower the address's count again when the thread ends. The
        // caller subtracts the returned number itself.
        candidates[i]->countedForPeer = false;
        ++released;
    }
    return released;
}

// Sets the flag before waking Serve, so that the loop sees it. The sockets are shut down rather
// than closed: blocked reads and writes return, while each thread still closes its own descriptor.
// Holding the lock keeps a descriptor from being closed and its number reused during the loop.
void Server::Stop() {
    stopping_ = true;
    if (wakeup_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeup_, &one, sizeof one);
    }
    // Cut open connections short so their threads end promptly.
    std::lock_guard lock(connectionsLock_);
    for (const auto& entry : openConnections_) ::shutdown(entry.first, SHUT_RDWR);
}

void Server::WaitForConnections() {
    std::unique_lock lock(connectionsLock_);
    connectionsDone_.wait(lock, [&] { return active_ == 0; });
}

// Takes over the descriptor and closes it. It runs on the accepting thread, so sending and
// receiving must not block, and a client that cannot take the answer at once goes without. The
// text is built once, on first use.
void Server::RefuseBusy(int descriptor) {
    static const std::string kAnswer = [] {
        const std::string body = "{\"ok\":false,\"error\":\"The engine is busy. Please try again in a moment.\"}";
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
               "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }();
    ::send(descriptor, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Discards request bytes that have already arrived, which makes it less likely that the close
    // turns into a reset that destroys the answer.
    char sink[4096];
    while (::recv(descriptor, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    ::shutdown(descriptor, SHUT_WR);
    ::close(descriptor);
}

// Expects a client already counted by MayConnect. On failure it answers busy, closes the socket
// and takes the count back, so the caller has nothing to undo.
bool Server::StartConnectionThread(int descriptor, std::string peer) {
    Connection* connection = nullptr;
    try {
        // The peer text is copied, not moved, because the failure path below still needs it to
        // find the address's count.
        connection = new Connection{this, descriptor, peer};
        std::lock_guard lock(connectionsLock_);
        // Registered before the thread starts, since a short connection could otherwise end before
        // its entry exists and leave behind a pointer to a freed object.
        openConnections_[descriptor] = connection;
    } catch (...) {
        delete connection;
        connection = nullptr;
    }
    int failed = connection ? 0 : ENOMEM;
    if (connection) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, limits_.threadStackBytes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        // Once this succeeds the new thread owns the connection and may already have freed it, so
        // it must not be touched here any more.
        failed = pthread_create(&thread, &attributes, &Server::ConnectionMain, connection);
        pthread_attr_destroy(&attributes);
    }
    if (failed) {
        {
            // This lock has its own scope because ForgetConnection below takes the same
            // non-recursive mutex. The entry goes before RefuseBusy closes the descriptor, whose
            // number could then be reused.
            std::lock_guard lock(connectionsLock_);
            openConnections_.erase(descriptor);
        }
        delete connection;
        RefuseBusy(descriptor);
        // A descriptor of -1 means that the socket is already closed and unregistered, so only the
        // counts are lowered.
        ForgetConnection(-1, peer);
        return false;
    }
    return true;
}

// Entry point of a connection's thread. The unique_ptr frees the connection only after
// ForgetConnection has read countedForPeer through the map.
void* Server::ConnectionMain(void* argument) {
    std::unique_ptr<Connection> connection(static_cast<Connection*>(argument));
    connection->server->HandleConnection(*connection);
    connection->server->ForgetConnection(connection->descriptor, connection->peer);
    return nullptr;
}

// The entry is erased before the close and under the same lock, so Stop cannot shut down an
// unrelated socket that received the same number. Lowering active_ under the lock as well keeps
// WaitForConnections from missing the wakeup.
void Server::ForgetConnection(int descriptor, const std::string& peer) {
    std::lock_guard lock(connectionsLock_);
    bool countedForPeer = true;
    if (descriptor >= 0) {
        if (const auto found = openConnections_.find(descriptor); found != openConnections_.end()) {
            countedForPeer = found->second->countedForPeer;
            openConnections_.erase(found);
        }
        ::close(descriptor);
    }
    const auto found = perAddress_.find(peer);
    // Skipped for a connection that MayConnect has already released from its address's share; an
    // address with nothing left loses its entry, so the map does not grow with past clients.
    if (countedForPeer && found != perAddress_.end() && --found->second <= 0) perAddress_.erase(found);
    if (--active_ == 0) connectionsDone_.notify_all();
}

void Server::HandleConnection(Connection& connection) {
    // An exception leaving a thread's entry function would terminate the whole process, so
    // everything is caught here.
    try {
        ServeRequest(connection);
    } catch (...) {
        // Most likely memory ran out while reading or answering: this
        // connection ends without an answer, the server and the others go on.
        connection.finishing = true;
        LingeringClose(connection.descriptor);
    }
}

void Server::ServeRequest(Connection& connection) {
    const int descriptor = connection.descriptor;
    SetSendTimeout(descriptor, limits_.writeIdle);
    // Head and body go out in separate sends; without this a small last piece could be held back
    // until the client acknowledges the one before.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    detail::SocketStream stream(descriptor);
    stream.ReadBy(Clock::now() + limits_.headerDeadline);
    // Larger than the header limit by at least one byte, so that an oversized head meets the
    // parser's limit, answered with 431, before the buffer overflows, which is answered with 413.
    beast::flat_buffer buffer(std::max(limits_.readBufferBytes, limits_.headerBytes + 1));
    bhttp::request_parser<detail::IncomingBody> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits_.headerBytes));
    parser.body_limit(boost::none);  // the route's limit applies, set once the head is known
    const size_t extensionLimit = limits_.chunkExtensionBytes;
    auto checkExtensions = [extensionLimit](std::uint64_t, std::string_view extensions, boost::system::error_code& ec) {
        if (extensions.size() > extensionLimit) ec = bhttp::error::bad_chunk_extension;
    };
    parser.on_chunk_header(checkExtensions);  // the parser keeps a reference: it lives as long

    boost::system::error_code ec;
    bhttp::read_header(stream, buffer, parser, ec);
    // A request without a body is already complete after its head, so it needs neither a route
    // lookup nor body limits.
    if (!ec && !parser.is_done()) {
        auto& head = parser.get();
        const BodyKind kind = bodyKinds_ ? bodyKinds_(head.method_string(), PathOf(head.target())) : BodyKind::Small;
        const uint64_t limit = limits_.BodyBytes(kind);
        // IncomingBody's reader checks the limit and charges the budget through these fields, so
        // they must be set before the body is read.
        head.body().limit = limit;
        head.body().budget = &budget_;
        parser.body_limit(limit);
        // A chunked body announces no length and counts as 0 here; it is stopped while arriving,
        // once its bytes pass the limit.
        if (parser.content_length().value_or(0) > limit) {
            ec = bhttp::error::body_limit;  // refused from the head, before any body byte is read
        } else {
            // Sent only after the announced length has passed, so a client that waits for
            // permission does not upload a body that will be refused.
            if (EqualsIgnoreCase(std::string_view(head[bhttp::field::expect]), "100-continue")) {
                static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                SendAll(descriptor, kContinue, sizeof kContinue - 1);
            }
            // Replaces the head's fixed deadline with the idle and minimum-rate rules, as a large
            // body may rightly take longer.
            stream.ReadBody(limits_.bodyIdle, limits_.bodyGrace, limits_.bodyMinBytesPerSecond);
            bhttp::read(stream, buffer, parser, ec);
        }
    }

    if (ec) {
        connection.finishing = true;
        // Without an answer, as after a timeout, the connection just closes.
        if (const auto answer = RefusalFor(ec, parser.get().body().refusedByBudget))
            WriteResponse(descriptor, *answer, false);
        LingeringClose(descriptor);
        return;
    }

    auto& message = parser.get();
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    SplitTarget(request);
    for (const auto& field : message)
        request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    // Moves the bytes without copying them. The budget stays charged while the handler works,
    // until Release below.
    request.body = message.body().TakeBytes();
    request.peerAddress = connection.peer;

    Response response;
    try {
        handler_(request, response);
    } catch (const std::exception& error) {
        // Replaces whatever the handler had already put into the response before it threw.
        response = ErrorEnvelope(500, error.what());
    } catch (...) {
        response = ErrorEnvelope(500, "Unexpected error.");
    }
    connection.finishing = true;
    WriteResponse(descriptor, response, request.method == "HEAD");
    // Read before the request is reset, and by capacity, since that is the memory held. The
    // handler may have changed the body by now.
    const bool large = request.body.capacity() >= kLargeBody;
    request = Request();
    // Returns the budget before the lingering close, so that its wait of up to two seconds does
    // not keep other bodies out. The body's destructor calls Release again, which gives nothing
    // back because the charge is then zero.
    message.body().Release();
    LingeringClose(descriptor);
    // A large body leaves free memory the allocator would otherwise keep.
    if (large) ::malloc_trim(0);
}

}  // namespace web

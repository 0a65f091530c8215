#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// How large a request body a route accepts; each route table declares one
// beside each route, and the server asks before it reads the body.
enum class BodyKind {
    Small,      // every route that is not one of the two below
    StateSave,  // routes that save the player's state or settings
    WholeFile,  // uploads and restores that carry whole files
};

struct Header {
    std::string name;
    std::string value;
};

// One request as the routers see it. `path` is the raw request path (not
// percent-decoded) without the query string; each route decodes what it needs.
struct Request {
    std::string method;
    std::string target;
    std::string path;
    std::string query;
    std::vector<Header> headers;
    std::string body;
    std::string peerAddress;

    // The first header of that name (compared without regard to case), or "".
    std::string_view HeaderValue(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

// An open file whose bytes from `offset` on, `length` of them, form the body.
// The server streams it straight from the file without reading it into memory.
class FileSource {
public:
    FileSource(int descriptor, uint64_t offset, uint64_t length)
        : descriptor_(descriptor), offset_(offset), length_(length) {}
    ~FileSource();
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Opens a regular file for reading; nothing when it cannot be opened.
    static std::unique_ptr<FileSource> OpenWhole(const std::string& path);
    static std::unique_ptr<FileSource> OpenRange(const std::string& path, uint64_t offset, uint64_t length);

    // Sends only `length` bytes from `offset` on (a byte range of the file).
    void Narrow(uint64_t offset, uint64_t length) {
        offset_ = offset;
        length_ = length;
    }

    int Descriptor() const { return descriptor_; }
    uint64_t Offset() const { return offset_; }
    uint64_t Length() const { return length_; }

private:
    int descriptor_;
    uint64_t offset_;
    uint64_t length_;
};

// Where a streamed body goes, piece by piece, while the connection lasts.
class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    // Sends a piece whole; false once the client can no longer be reached.
    virtual bool Write(std::string_view piece) = 0;
    // True when the client has closed its side or the connection broke.
    virtual bool PeerGone() = 0;
};

struct Response {
    int status = 200;
    std::vector<Header> headers;
    std::string body;
    std::unique_ptr<FileSource> file;  // when set, the body comes from the file
    // When set, the head goes out without a length and the body is whatever this writes
    // until it returns (event streams); the connection then closes.
    std::function<void(StreamWriter&)> stream;

    // Replaces a header of the same name (any case), or adds it.
    void SetHeader(std::string_view name, std::string_view value);
    std::string_view HeaderValue(std::string_view name) const;
    // Drops every header and body set so far (routers that start over).
    void Clear();
};

std::string_view ReasonPhrase(int status);

}  // namespace web

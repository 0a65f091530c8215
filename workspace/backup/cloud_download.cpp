/*
 * Pulls the Base64 container out of a saved JSON answer without holding either in memory.
 * ReadCloudDownload feeds the file to a Boost.JSON parser piece by piece; the handler decodes the
 * wanted string as its parts arrive and writes the bytes to the sink. Handler and reader share one
 * CloudDownload, which records how far things got. Bytes reach the sink before the answer is known
 * to be whole, so the caller must check the result before using them.
 */
#include "workspace/backup/cloud_download.h"

#include "common/text.h"
#include "lib/crypto/base64.h"
#include "lib/json/json_reader.h"

#include <boost/json/basic_parser_impl.hpp>

#include <vector>

namespace {

namespace json = boost::json;
using boost::system::error_code;

constexpr size_t kReadPieceBytes = 1u << 20;
constexpr char kContainerMember[] = "backup_base64";

// Hands the top-level "backup_base64" string to a Base64 decoder as it is
// parsed (escapes such as "\/" already resolved); every other value is skipped.
class DownloadHandler {
public:
    // The largest possible values switch off the parser's own limits; the container is one string
    // that may run to gigabytes.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    DownloadHandler(ByteSink& container, CloudDownload& result) : container_(container), result_(result) {}

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code& ec) {
        if (depth_ == 0) result_.isObject = true;
        return Enter(ec);
    }
    bool on_object_end(std::size_t, error_code&) { return Leave(); }
    bool on_array_begin(error_code& ec) { return Enter(ec); }
    bool on_array_end(std::size_t, error_code&) { return Leave(); }

    bool on_key_part(json::string_view part, std::size_t, error_code&) { return Key(part, false); }
    bool on_key(json::string_view part, std::size_t, error_code&) { return Key(part, true); }

    bool on_string_part(json::string_view part, std::size_t, error_code& ec) { return Text(part, false, ec); }
    bool on_string(json::string_view part, std::size_t, error_code& ec) { return Text(part, true, ec); }

    bool on_number_part(json::string_view, error_code&) { return true; }
    bool on_int64(std::int64_t, json::string_view, error_code& ec) { return Other(ec); }
    bool on_uint64(std::uint64_t, json::string_view, error_code& ec) { return Other(ec); }
    bool on_double(double, json::string_view, error_code& ec) { return Other(ec); }
    bool on_bool(bool, error_code& ec) { return Other(ec); }
    bool on_null(error_code& ec) { return Other(ec); }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

private:
    // Depth 1 means directly inside the outermost value. In {"x":{"backup_base64":"..."}} the name
    // occurs at depth 2 and is ignored.
    bool AtMember() const { return depth_ == 1 && key_ == kContainerMember; }

    bool Enter(error_code& ec) {
        // Tested before the depth grows, since AtMember holds only at depth 1. An object or array
        // as the member's value claims it too.
        if (AtMember() && !Claim(ec)) return false;
        ++depth_;
        return true;
    }
    bool Leave() {
        --depth_;
        return true;
    }
    // A number, true, false or null in the member's place uses up the one claim but leaves the
    // result blank.
    bool Other(error_code& ec) { return !AtMember() || Claim(ec); }

    // The member may come once: a second one would leave two containers in one file.
    bool Claim(error_code& ec) {
        if (!claimed_) return claimed_ = true;
        // The parser requires an error code whenever a handler returns false; the code's value is
        // not examined later.
        ec = json::error::exception;
        return false;
    }

    bool Key(json::string_view part, bool last) {
        if (depth_ != 1) return true;
        // A key may arrive in several parts, so the old one is cleared only when a new key starts.
        if (!keyStarted_) key_.clear();
        keyStarted_ = !last;
        // Bounds the memory for long keys. The name has 13 characters and sizeof counts 14 with
        // the final zero, so a key that stops growing is already too long to match.
        if (key_.size() <= sizeof kContainerMember) key_.append(part.data(), part.size());
        return true;
    }

    bool Text(json::string_view part, bool last, error_code& ec) {
        const bool first = !stringStarted_;
        stringStarted_ = !last;
        if (!AtMember()) return true;
        // Claimed on the first part only; otherwise the second part of the same string would be
        // refused as a duplicate.
        if (first && !Claim(ec)) return false;
        const std::string_view text(part.data(), part.size());
        if (!TrimView(text).empty()) result_.blank = false;
        decoded_.clear();
        decoder_.Feed(text, decoded_);
        // Only the end of the string shows whether the Base64 was complete, after earlier parts
        // have been written out.
        if (last) result_.decoded = decoder_.Finish(decoded_);
        if (!decoded_.empty()) result_.written = container_.Write(decoded_);
        if (result_.written.ok) return true;
        // Stops the parsing at once; the reason stays in result_.written.
        ec = json::error::exception;
        return false;
    }

    ByteSink& container_;
    CloudDownload& result_;
    int depth_ = 0;
    std::string key_;
    bool keyStarted_ = false;
    bool stringStarted_ = false;
    bool claimed_ = false;
    Base64StreamDecoder decoder_;
    std::string decoded_;
};

}  // namespace

CloudDownload ReadCloudDownload(const std::string& answerPath, ByteSink& container) {
    CloudDownload result;
    // Drops what a broken answer had set so far, but keeps the write status, so that a full disk
    // is not reported as an unreadable answer.
    const auto unreadable = [&result] {
        CloudDownload failed;
        failed.written = result.written;
        return failed;
    };
    FileSource answer;
    if (!answer.Open(answerPath)) return unreadable();
    // The handler inside keeps references to the sink and the result, so both must outlive the
    // parser.
    json::basic_parser<DownloadHandler> parser(EngineParseOptions(), container, result);
    std::vector<char> piece(kReadPieceBytes);
    for (;;) {
        const auto count = answer.Read(piece.data(), piece.size());
        if (!count) return unreadable();
        if (*count == 0) break;
        std::string_view text(piece.data(), *count);
        while (!text.empty() && !parser.done()) {
            error_code ec;
            text.remove_prefix(parser.write_some(true, text.data(), text.size(), ec));
            if (ec) return unreadable();
        }
        // After the value only white space may follow.
        if (!TrimView(text).empty()) return unreadable();
    }
    if (!parser.done()) {
        error_code ec;
        // Tells the parser that no more input follows. An answer cut off in the middle, such as
        // {"a":1 without its brace, is found here.
        parser.write_some(false, nullptr, 0, ec);
        if (ec || !parser.done()) return unreadable();
    }
    // An empty string can pass as valid Base64 of zero bytes, so decoded is reset to avoid
    // announcing a container that is not there.
    if (result.blank) result.decoded = false;
    return result;
}

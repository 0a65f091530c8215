#include "media/upload_body.h"

#include "common/text.h"
#include "lib/crypto/base64.h"
#include "lib/json/json_reader.h"

#include <boost/json/basic_parser_impl.hpp>

#include <limits>

namespace media {

namespace {

namespace json = boost::json;
using boost::system::error_code;

constexpr std::string_view kDataKey = "dataBase64";
constexpr std::string_view kNameKey = "fileName";
constexpr size_t kBlockBytes = 64 * 1024;

bool IsAlphabetSymbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Feeds Base64 text to the decoder in blocks that end after a whole number of
// four-symbol groups, which decode alone exactly as within the whole text.
// From the first "=" on, the rest is kept and decoded in one piece at the end,
// so that padding is judged by the decoder's own rules.
class BlockDecoder {
public:
    void Start(size_t reserveBytes) {
        out_.clear();
        out_.reserve(reserveBytes);
        pending_.clear();
        symbols_ = 0;
        tail_ = false;
        failed_ = false;
        hasData_ = false;
    }

    void Feed(std::string_view text) {
        if (!TrimView(text).empty()) hasData_ = true;
        for (const char c : text) {
            if (!tail_ && c == '=') tail_ = true;
            pending_.push_back(c);
            if (tail_) continue;
            if (IsAlphabetSymbol(c)) ++symbols_;
            if (symbols_ % 4 == 0 && pending_.size() >= kBlockBytes) Decode();
        }
    }

    std::optional<std::string> Finish() {
        Decode();
        if (failed_) return std::nullopt;
        return std::move(out_);
    }
    bool HasData() const { return hasData_; }

private:
    void Decode() {
        if (failed_ || pending_.empty()) return;
        const std::optional<std::string> block = Base64Decode(pending_);
        // A lone last symbol after whole blocks is dropped, as it is within the whole text.
        if (block) out_ += *block;
        else if (out_.empty()) failed_ = true;
        pending_.clear();
        symbols_ = 0;
    }

    std::string out_;
    std::string pending_;
    size_t symbols_ = 0;
    bool tail_ = false;
    bool failed_ = false;
    bool hasData_ = false;
};

class UploadHandler {
public:
    static constexpr size_t max_object_size = std::numeric_limits<size_t>::max();
    static constexpr size_t max_array_size = std::numeric_limits<size_t>::max();
    static constexpr size_t max_key_size = std::numeric_limits<size_t>::max();
    static constexpr size_t max_string_size = std::numeric_limits<size_t>::max();

    explicit UploadHandler(size_t bodySize) : bodySize_(bodySize) {}

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return Open(true); }
    bool on_object_end(size_t, error_code&) { return Close(); }
    bool on_array_begin(error_code&) { return Open(false); }
    bool on_array_end(size_t, error_code&) { return Close(); }
    bool on_key_part(json::string_view part, size_t, error_code&) { return AddKey(part); }
    bool on_key(json::string_view part, size_t, error_code&) {
        AddKey(part);
        member_ = depth_ == 1 ? key_ : std::string();
        key_.clear();
        return true;
    }
    bool on_string_part(json::string_view part, size_t, error_code&) { return AddString(part, false); }
    bool on_string(json::string_view part, size_t, error_code&) { return AddString(part, true); }
    bool on_number_part(json::string_view, error_code&) { return true; }
    bool on_int64(int64_t, json::string_view, error_code&) { return OtherValue(); }
    bool on_uint64(uint64_t, json::string_view, error_code&) { return OtherValue(); }
    bool on_double(double, json::string_view, error_code&) { return OtherValue(); }
    bool on_bool(bool, error_code&) { return OtherValue(); }
    bool on_null(error_code&) { return OtherValue(); }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

    UploadBody Result() {
        UploadBody result;
        result.isObject = rootIsObject_;
        result.fileName = std::move(fileName_);
        if (dataIsString_) {
            result.hasData = data_.HasData();
            result.bytes = data_.Finish();
        }
        return result;
    }

private:
    bool Open(bool isObject) {
        if (depth_ == 0) rootIsObject_ = isObject;
        else OtherValue();
        ++depth_;
        return true;
    }
    bool Close() {
        --depth_;
        return true;
    }
    bool AddKey(json::string_view part) {
        if (depth_ == 1 && key_.size() < kDataKey.size() + 1) key_.append(part.data(), std::min(part.size(), kDataKey.size() + 1));
        return true;
    }
    bool AddString(json::string_view part, bool last) {
        if (depth_ != 1 || member_.empty()) return true;
        const std::string_view text(part.data(), part.size());
        if (member_ == kDataKey) {
            if (!inData_) {
                data_.Start(bodySize_ / 4 * 3 + 3);
                inData_ = true;
            }
            data_.Feed(text);
            if (last) {
                dataIsString_ = true;
                inData_ = false;
            }
        } else if (member_ == kNameKey) {
            if (!inName_) nameText_.clear();
            inName_ = true;
            nameText_ += text;
            if (last) {
                fileName_ = std::move(nameText_);
                inName_ = false;
            }
        }
        if (last) member_.clear();
        return true;
    }
    // A member of another type replaces an earlier string of that name.
    bool OtherValue() {
        if (depth_ == 1 && member_ == kDataKey) dataIsString_ = false;
        if (depth_ == 1 && member_ == kNameKey) fileName_.reset();
        if (depth_ == 1) member_.clear();
        return true;
    }

    size_t bodySize_;
    int depth_ = 0;
    bool rootIsObject_ = false;
    std::string key_;
    std::string member_;
    BlockDecoder data_;
    bool inData_ = false;
    bool dataIsString_ = false;
    bool inName_ = false;
    std::string nameText_;
    std::optional<std::string> fileName_;
};

}  // namespace

UploadBody ReadUploadBody(std::string_view body) {
    if (TrimView(body).empty()) return {};
    json::basic_parser<UploadHandler> parser(EngineParseOptions(), body.size());
    error_code ec;
    const size_t used = parser.write_some(false, body.data(), body.size(), ec);
    if (ec || used != body.size()) return {};  // bad JSON, or more text after the object
    UploadBody result = parser.handler().Result();
    if (!result.isObject) return {};
    return result;
}

}  // namespace media

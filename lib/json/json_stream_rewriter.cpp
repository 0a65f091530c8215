#include "lib/json/json_stream_rewriter.h"

#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>

namespace json = boost::json;
using boost::system::error_code;

namespace {

struct Container {
    bool isObject;
    bool first = true;
    bool dropsMembers;  // an object with no object above it
};

// What the array walker needs from the handler: the watched members of the
// current element and a call when an element object is complete.
struct ElementHooks {
    std::vector<std::string> watched;
    std::vector<std::string> values;
    JsonArrayWalker::Visit visit;
    bool rootIsArray = false;
    int watchedIndex = -1;
};

class RewriteHandler {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    RewriteHandler(std::string& out, std::vector<std::string> dropped, ElementHooks* hooks = nullptr)
        : out_(out), dropped_(std::move(dropped)), hooks_(hooks) {}

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }

    bool on_object_begin(error_code&) { return BeginContainer(true); }
    bool on_object_end(std::size_t, error_code&) { return EndContainer('}'); }
    bool on_array_begin(error_code&) { return BeginContainer(false); }
    bool on_array_end(std::size_t, error_code&) { return EndContainer(']'); }

    bool on_key_part(json::string_view part, std::size_t, error_code&) {
        pending_.append(part.data(), part.size());
        return true;
    }
    bool on_key(json::string_view part, std::size_t, error_code&) {
        pending_.append(part.data(), part.size());
        if (skipNesting_ == 0 && stack_.back().dropsMembers &&
            std::find(dropped_.begin(), dropped_.end(), pending_) != dropped_.end()) {
            skipNextValue_ = true;
        } else if (skipNesting_ == 0) {
            Separate();
            AppendJsonString(out_, pending_);
            out_.push_back(':');
            afterKey_ = true;
            if (AtElementMembers()) WatchKey();
        }
        pending_.clear();
        return true;
    }

    bool on_string_part(json::string_view part, std::size_t, error_code&) {
        pending_.append(part.data(), part.size());
        return true;
    }
    bool on_string(json::string_view part, std::size_t, error_code&) {
        pending_.append(part.data(), part.size());
        if (BeginScalar()) {
            AppendJsonString(out_, pending_);
            if (hooks_ && hooks_->watchedIndex >= 0 && AtElementMembers())
                hooks_->values[static_cast<size_t>(hooks_->watchedIndex)] = pending_;
        }
        if (hooks_) hooks_->watchedIndex = -1;
        pending_.clear();
        return true;
    }

    bool on_number_part(json::string_view, error_code&) { return true; }
    bool on_int64(std::int64_t number, json::string_view, error_code&) { return WriteInteger(number); }
    bool on_uint64(std::uint64_t number, json::string_view, error_code&) { return WriteInteger(number); }
    bool on_double(double number, json::string_view, error_code&) {
        if (BeginScalar()) AppendJsonNumber(out_, number);
        return true;
    }
    bool on_bool(bool value, error_code&) {
        if (BeginScalar()) out_ += value ? "true" : "false";
        return true;
    }
    bool on_null(error_code&) {
        if (BeginScalar()) out_ += "null";
        return true;
    }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

private:
    // Writes the comma before a value or key when one is needed.
    void Separate() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (stack_.empty()) return;
        if (!stack_.back().first) out_.push_back(',');
        stack_.back().first = false;
    }

    bool AtElementMembers() const {
        return hooks_ && hooks_->rootIsArray && stack_.size() == 2 && stack_[1].isObject;
    }

    void WatchKey() {
        const auto found = std::find(hooks_->watched.begin(), hooks_->watched.end(), pending_);
        hooks_->watchedIndex = found == hooks_->watched.end() ? -1 : static_cast<int>(found - hooks_->watched.begin());
    }

    // In walking mode each element of the root array is written on its own.
    void StartElement() {
        out_.clear();
        stack_[0].first = true;
        std::fill(hooks_->values.begin(), hooks_->values.end(), std::string());
        hooks_->watchedIndex = -1;
    }

    bool BeginScalar() {
        if (hooks_ && skipNesting_ == 0 && hooks_->rootIsArray && stack_.size() == 1 && !skipNextValue_) StartElement();
        if (skipNesting_ > 0) return false;
        if (skipNextValue_) {
            skipNextValue_ = false;
            return false;
        }
        Separate();
        return true;
    }

    bool BeginContainer(bool isObject) {
        if (skipNesting_ > 0 || skipNextValue_) {
            skipNextValue_ = false;
            ++skipNesting_;
            return true;
        }
        if (hooks_) {
            if (stack_.empty()) hooks_->rootIsArray = !isObject;
            else if (hooks_->rootIsArray && stack_.size() == 1) StartElement();
            hooks_->watchedIndex = -1;
        }
        Separate();
        const bool insideObject = std::any_of(stack_.begin(), stack_.end(), [](const Container& c) { return c.isObject; });
        stack_.push_back({isObject, true, isObject && !insideObject && !dropped_.empty()});
        out_.push_back(isObject ? '{' : '[');
        return true;
    }

    bool EndContainer(char closing) {
        if (skipNesting_ > 0) {
            --skipNesting_;
            return true;
        }
        const bool elementObject = hooks_ && hooks_->rootIsArray && stack_.size() == 2 && stack_[1].isObject;
        stack_.pop_back();
        out_.push_back(closing);
        if (elementObject) hooks_->visit(out_, hooks_->values);
        return true;
    }

    template <class Integer>
    bool WriteInteger(Integer number) {
        if (!BeginScalar()) return true;
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        out_.append(buffer, result.ptr);
        return true;
    }

    std::string& out_;
    std::vector<std::string> dropped_;
    ElementHooks* hooks_;
    std::vector<Container> stack_;
    std::string pending_;
    bool afterKey_ = false;
    bool skipNextValue_ = false;
    int skipNesting_ = 0;
};

}  // namespace

struct JsonStreamRewriter::Parser {
    Parser(std::string& out, std::vector<std::string> dropped)
        : start(out.size()), output(out), parser(EngineParseOptions(), out, std::move(dropped)) {}
    size_t start;
    std::string& output;
    json::basic_parser<RewriteHandler> parser;
};

JsonStreamRewriter::JsonStreamRewriter(std::string& out, std::vector<std::string> droppedMembers)
    : parser_(std::make_unique<Parser>(out, std::move(droppedMembers))) {}

JsonStreamRewriter::~JsonStreamRewriter() = default;

bool JsonStreamRewriter::Write(std::string_view chunk) {
    if (failed_) return false;
    error_code ec;
    parser_->parser.write_some(true, chunk.data(), chunk.size(), ec);
    if (ec) {
        failed_ = true;
        parser_->output.resize(parser_->start);
    }
    return !failed_;
}

bool JsonStreamRewriter::Finish() {
    if (failed_) return false;
    error_code ec;
    parser_->parser.write_some(false, nullptr, 0, ec);
    if (ec || !parser_->parser.done()) {
        failed_ = true;
        parser_->output.resize(parser_->start);
    }
    return !failed_;
}

bool RewriteJson(std::string_view text, std::string& out, std::vector<std::string> droppedMembers) {
    JsonStreamRewriter rewriter(out, std::move(droppedMembers));
    return rewriter.Write(text) && rewriter.Finish();
}

struct JsonArrayWalker::Parser {
    Parser(std::vector<std::string> watched, std::vector<std::string> dropped, Visit visit)
        : hooks{std::move(watched), {}, std::move(visit)}, parser(EngineParseOptions(), element, std::move(dropped), &hooks) {
        hooks.values.resize(hooks.watched.size());
    }
    ElementHooks hooks;
    std::string element;
    json::basic_parser<RewriteHandler> parser;
};

JsonArrayWalker::JsonArrayWalker(std::vector<std::string> watchedMembers, std::vector<std::string> droppedMembers,
                                 Visit visit)
    : parser_(std::make_unique<Parser>(std::move(watchedMembers), std::move(droppedMembers), std::move(visit))) {}

JsonArrayWalker::~JsonArrayWalker() = default;

bool JsonArrayWalker::Write(std::string_view chunk) {
    if (failed_) return false;
    error_code ec;
    parser_->parser.write_some(true, chunk.data(), chunk.size(), ec);
    failed_ = static_cast<bool>(ec);
    return !failed_;
}

bool JsonArrayWalker::Finish() {
    if (failed_) return false;
    error_code ec;
    parser_->parser.write_some(false, nullptr, 0, ec);
    failed_ = ec || !parser_->parser.done() || !parser_->hooks.rootIsArray;
    return !failed_;
}

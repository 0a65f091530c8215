/*
 * Rewrites JSON as it arrives in chunks, or walks a root array element by element, without
 * building a document. Each chunk goes through a Utf8PieceCutter into WritePiece and the
 * Boost.JSON parser, whose events drive RewriteHandler; that appends compact text to an output
 * string, leaving out dropped members. Because a repeated name must replace an earlier value, the
 * handler tracks output offsets per open object in MemberTable. JsonStreamRewriter writes to the
 * caller's string, while JsonArrayWalker adds ElementHooks and reports one element object at a
 * time. Both need Finish after the last chunk.
 */
#include "lib/json/json_stream_rewriter.h"

#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "lib/json/utf8_pieces.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace json = boost::json;
using boost::system::error_code;

namespace {

constexpr size_t kNone = size_t(-1);

struct Container {
    bool isObject;
    bool first = true;
    bool dropsMembers;  // an object with no object above it
    // A repeated member name whose new value is being written at the end of
    // the output, to be moved into the first member's place once complete.
    size_t movingMember = kNone;
    size_t movingFrom = 0;
};

// The members written so far for one open object, so that a repeated name
// can be found. Kept per nesting level and reused, so that walking a large
// track list allocates nothing per track.
class MemberTable {
public:
    // Keys are stored decoded, one after another, in a single string; offsets rather than views
    // are kept since that string may reallocate as it grows.
    struct Member {
        size_t keyOffset;
        size_t keyLength;
        size_t start;       // where the member's key begins in the output
        size_t valueStart;  // where its value begins
    };

    void Clear() {
        keys_.clear();
        members_.clear();
        index_.clear();
    }

    size_t Find(std::string_view key) const {
        // An empty index means 16 members or fewer, which are compared one by one.
        if (!index_.empty()) {
            const auto found = index_.find(std::string(key));
            return found == index_.end() ? kNone : found->second;
        }
        for (size_t i = 0; i < members_.size(); ++i)
            if (KeyOf(members_[i]) == key) return i;
        return kNone;
    }

    void Add(std::string_view key, size_t start, size_t valueStart) {
        members_.push_back({keys_.size(), key.size(), start, valueStart});
        keys_.append(key);
        if (!index_.empty()) {
            index_.emplace(key, members_.size() - 1);
        } else if (members_.size() > kLinearSearchLimit) {
            // The 17th member builds the index for all members so far; from then on each new one
            // is entered as it comes.
            for (size_t i = 0; i < members_.size(); ++i) index_.emplace(KeyOf(members_[i]), i);
        }
    }

    // The first output position after member `i`'s value, given the output's size.
    size_t ValueEnd(size_t i, size_t outputSize) const {
        // The output has no white space, so one byte lies between members: in {"a":1,"b":2 the
        // second key starts at 7 and the first value ends at 6.
        return i + 1 < members_.size() ? members_[i + 1].start - 1 : outputSize;  // before the comma
    }

    Member& operator[](size_t i) { return members_[i]; }

    // Moves the members after `i` by `delta` bytes of output.
    void ShiftAfter(size_t i, std::ptrdiff_t delta) {
        for (size_t k = i + 1; k < members_.size(); ++k) {
            members_[k].start += delta;
            members_[k].valueStart += delta;
        }
    }

private:
    static constexpr size_t kLinearSearchLimit = 16;
    std::string_view KeyOf(const Member& member) const { return std::string_view(keys_).substr(member.keyOffset, member.keyLength); }

    std::string keys_;
    std::vector<Member> members_;
    std::unordered_map<std::string, size_t> index_;
};

// What the array walker needs from the handler: the watched members of the
// current element and a call when an element object is complete.
struct ElementHooks {
    std::vector<std::string> watched;
    // Parallel to watched: values[k] belongs to watched[k] and is empty when the element lacks
    // that member or its value is of a kind that does not count.
    std::vector<std::string> values;
    JsonArrayWalker::Visit visit;
    bool rootIsArray = false;
    // The position in watched of the member whose value comes next, or -1 when that value is not
    // wanted.
    int watchedIndex = -1;
    bool scalars = false;  // numbers and booleans count as watched values too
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
    bool on_object_end(std::size_t, error_code&) {
        // A moved last member has to reach its place before the closing brace is written, or the
        // rotation would carry the brace along. Inside a skipped value stack_.back() is an outer
        // container, so nothing may be finished there.
        if (skipNesting_ == 0) FinishMovedValue();
        return EndContainer('}');
    }
    bool on_array_begin(error_code&) { return BeginContainer(false); }
    bool on_array_end(std::size_t, error_code&) { return EndContainer(']'); }

    bool on_key_part(json::string_view part, std::size_t, error_code&) {
        pending_.append(part.data(), part.size());
        return true;
    }
    bool on_key(json::string_view part, std::size_t, error_code&) {
        pending_.append(part.data(), part.size());
        if (skipNesting_ == 0) {
            FinishMovedValue();
            if (stack_.back().dropsMembers && std::find(dropped_.begin(), dropped_.end(), pending_) != dropped_.end()) {
                // Neither the key nor a comma has been written yet, so dropping the member needs
                // no undoing.
                skipNextValue_ = true;
            } else {
                BeginMember();
                if (AtElementMembers()) WatchKey();
            }
        }
        // Cleared for skipped keys as well, or their text would run into the next string.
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
        if (BeginScalar()) {
            const size_t start = out_.size();
            AppendJsonNumber(out_, number);
            KeepWatchedValue(start);
        }
        return true;
    }
    bool on_bool(bool value, error_code&) {
        if (BeginScalar()) {
            const size_t start = out_.size();
            out_ += value ? "true" : "false";
            KeepWatchedValue(start);
        }
        return true;
    }
    bool on_null(error_code&) {
        if (BeginScalar()) out_ += "null";
        if (hooks_) hooks_->watchedIndex = -1;
        return true;
    }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

private:
    // Writes the key of a member. A name the object already has keeps its
    // first place and takes the last value, as the document parser (and so
    // every save) keeps it: the earlier value is cut out and the new one is
    // written at the end, to be moved into place when it is complete.
    void BeginMember() {
        MemberTable& table = tables_[stack_.size() - 1];
        const size_t repeated = table.Find(pending_);
        if (repeated == kNone) {
            Separate();
            const size_t start = out_.size();
            AppendJsonString(out_, pending_);
            out_.push_back(':');
            table.Add(pending_, start, out_.size());
        } else {
            // With {"a":1,"b":2 written and a second a arriving, the byte at 5 is erased, b's key
            // moves from 7 to 6, and the new value starts at 11, the end of the shortened output.
            const size_t valueStart = table[repeated].valueStart;
            const size_t valueEnd = table.ValueEnd(repeated, out_.size());
            out_.erase(valueStart, valueEnd - valueStart);
            // Tables of the outer objects need no change: their offsets all lie before this
            // object.
            table.ShiftAfter(repeated, -static_cast<std::ptrdiff_t>(valueEnd - valueStart));
            stack_.back().movingMember = repeated;
            stack_.back().movingFrom = out_.size();
        }
        // Applies to both cases, so the value that follows is written without a comma in front,
        // even at its temporary place.
        afterKey_ = true;
    }

    void FinishMovedValue() {
        Container& object = stack_.back();
        if (object.movingMember == kNone) return;
        MemberTable& table = tables_[stack_.size() - 1];
        const size_t length = out_.size() - object.movingFrom;
        // The rotation brings the tail, from movingFrom on, to valueStart and pushes the members
        // between them to the right. A new value 3 turns {"a":,"b":23 into {"a":3,"b":2 and b's
        // key is back at 7.
        std::rotate(out_.begin() + static_cast<std::ptrdiff_t>(table[object.movingMember].valueStart),
                    out_.begin() + static_cast<std::ptrdiff_t>(object.movingFrom), out_.end());
        table.ShiftAfter(object.movingMember, static_cast<std::ptrdiff_t>(length));
        object.movingMember = kNone;
    }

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
        // Level 0 is the root array and level 1 the element, so members of deeper objects are not
        // watched.
        return hooks_ && hooks_->rootIsArray && stack_.size() == 2 && stack_[1].isObject;
    }

    void WatchKey() {
        const auto found = std::find(hooks_->watched.begin(), hooks_->watched.end(), pending_);
        hooks_->watchedIndex = found == hooks_->watched.end() ? -1 : static_cast<int>(found - hooks_->watched.begin());
        // A repeated name forgets the earlier value: only a string value counts.
        if (hooks_->watchedIndex >= 0) hooks_->values[static_cast<size_t>(hooks_->watchedIndex)].clear();
    }

    // In walking mode each element of the root array is written on its own.
    void StartElement() {
        // This also removes the root's own opening bracket and the element before; with first
        // reset, the new element gets no leading comma and its offsets count from 0.
        out_.clear();
        stack_[0].first = true;
        std::fill(hooks_->values.begin(), hooks_->values.end(), std::string());
        hooks_->watchedIndex = -1;
    }

    bool BeginScalar() {
        // A bare scalar in the root array also starts a fresh buffer, but only element objects
        // reach visit.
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
        // The container that is a dropped value turns the mark into a nesting count; containers
        // inside it raise the count, and EndContainer brings it back to 0 at the matching end.
        if (skipNesting_ > 0 || skipNextValue_) {
            skipNextValue_ = false;
            ++skipNesting_;
            return true;
        }
        if (hooks_) {
            if (stack_.empty()) hooks_->rootIsArray = !isObject;
            else if (hooks_->rootIsArray && stack_.size() == 1) StartElement();
            // A container under a watched name does not count as its value, and this keeps strings
            // inside it from being taken for it.
            hooks_->watchedIndex = -1;
        }
        Separate();
        // Looked at before the push, so the container does not count itself. Arrays do not matter:
        // dropping x from [{"x":1,"y":{"x":2}}] removes the first x and keeps the one inside y.
        const bool insideObject = std::any_of(stack_.begin(), stack_.end(), [](const Container& c) { return c.isObject; });
        stack_.push_back({isObject, true, isObject && !insideObject && !dropped_.empty()});
        if (isObject) {
            if (tables_.size() < stack_.size()) tables_.resize(stack_.size());
            // The table may still hold the members of an earlier object at this level.
            tables_[stack_.size() - 1].Clear();
        }
        out_.push_back(isObject ? '{' : '[');
        return true;
    }

    bool EndContainer(char closing) {
        if (skipNesting_ > 0) {
            --skipNesting_;
            return true;
        }
        // Worked out before the pop, as it needs the element still on the stack.
        const bool elementObject = hooks_ && hooks_->rootIsArray && stack_.size() == 2 && stack_[1].isObject;
        stack_.pop_back();
        out_.push_back(closing);
        // Called after the closing brace, so the text is complete; the next element reuses the
        // same string and values.
        if (elementObject) hooks_->visit(out_, hooks_->values);
        return true;
    }

    template <class Integer>
    bool WriteInteger(Integer number) {
        if (!BeginScalar()) return true;
        // The longest 64-bit integers take 20 characters, as in -9223372036854775808, so to_chars
        // cannot run out of room.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        const size_t start = out_.size();
        out_.append(buffer, result.ptr);
        KeepWatchedValue(start);
        return true;
    }

    // A watched member's number or boolean, as written from `start` on.
    void KeepWatchedValue(size_t start) {
        if (hooks_ && hooks_->scalars && hooks_->watchedIndex >= 0 && AtElementMembers())
            hooks_->values[static_cast<size_t>(hooks_->watchedIndex)].assign(out_, start);
        if (hooks_) hooks_->watchedIndex = -1;
    }

    std::string& out_;
    std::vector<std::string> dropped_;
    ElementHooks* hooks_;
    std::vector<Container> stack_;
    std::vector<MemberTable> tables_;  // by nesting level, for the open objects
    // Gathers the decoded parts of one key or string until its final event.
    std::string pending_;
    bool afterKey_ = false;
    bool skipNextValue_ = false;
    // Counts the open containers of a dropped value, the outermost included; 0 outside such a
    // container.
    int skipNesting_ = 0;
};

using RewriteParser = json::basic_parser<RewriteHandler>;

bool WritePiece(RewriteParser& parser, std::string_view piece) {
    if (!parser.done()) {
        error_code ec;
        const size_t used = parser.write_some(true, piece.data(), piece.size(), ec);
        if (ec) return false;
        // The parser may finish in the middle of the piece; only what it left unread is checked
        // below.
        piece.remove_prefix(used);
    }
    // The parser stops at the end of the value: only white space may follow.
    return piece.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

bool FinishParser(RewriteParser& parser) {
    if (parser.done()) return true;
    error_code ec;
    // A root number such as 12 has no closing character, so only the end of input completes it.
    parser.write_some(false, nullptr, 0, ec);
    return !ec && parser.done();
}

}  // namespace

struct JsonStreamRewriter::Parser {
    Parser(std::string& out, std::vector<std::string> dropped)
        : start(out.size()), output(out), parser(EngineParseOptions(), out, std::move(dropped)) {}
    // The caller's string may already hold text; Fail cuts back to this length and leaves that
    // text alone.
    size_t start;
    std::string& output;
    RewriteParser parser;
    Utf8PieceCutter pieces;
};

JsonStreamRewriter::JsonStreamRewriter(std::string& out, std::vector<std::string> droppedMembers)
    : parser_(std::make_unique<Parser>(out, std::move(droppedMembers))) {}

JsonStreamRewriter::~JsonStreamRewriter() = default;

bool JsonStreamRewriter::Write(std::string_view chunk) {
    if (failed_) return false;
    if (!parser_->pieces.Feed(chunk, [&](std::string_view piece) { return WritePiece(parser_->parser, piece); })) Fail();
    return !failed_;
}

bool JsonStreamRewriter::Finish() {
    if (failed_) return false;
    if (!parser_->pieces.Finish() || !FinishParser(parser_->parser)) Fail();
    return !failed_;
}

void JsonStreamRewriter::Fail() {
    failed_ = true;
    parser_->output.resize(parser_->start);
}

bool RewriteJson(std::string_view text, std::string& out, std::vector<std::string> droppedMembers) {
    JsonStreamRewriter rewriter(out, std::move(droppedMembers));
    return rewriter.Write(text) && rewriter.Finish();
}

struct JsonArrayWalker::Parser {
    Parser(std::vector<std::string> watched, std::vector<std::string> dropped, Visit visit, WatchedValues kinds)
        : hooks{std::move(watched), {}, std::move(visit)}, parser(EngineParseOptions(), element, std::move(dropped), &hooks) {
        hooks.values.resize(hooks.watched.size());
        hooks.scalars = kinds == WatchedValues::Scalars;
    }
    // The parser refers to hooks and element, so both are declared before it and outlive it.
    ElementHooks hooks;
    std::string element;
    RewriteParser parser;
    Utf8PieceCutter pieces;
};

JsonArrayWalker::JsonArrayWalker(std::vector<std::string> watchedMembers, std::vector<std::string> droppedMembers,
                                 Visit visit, WatchedValues kinds)
    : parser_(std::make_unique<Parser>(std::move(watchedMembers), std::move(droppedMembers), std::move(visit), kinds)) {}

JsonArrayWalker::~JsonArrayWalker() = default;

bool JsonArrayWalker::Write(std::string_view chunk) {
    if (failed_) return false;
    // Elements completed before an error have already been visited, and that is not undone.
    failed_ = !parser_->pieces.Feed(chunk, [&](std::string_view piece) { return WritePiece(parser_->parser, piece); });
    return !failed_;
}

bool JsonArrayWalker::Finish() {
    if (failed_) return false;
    // A root that is not an array is reported only here: it parses without error, but no visit is
    // made for it.
    failed_ = !parser_->pieces.Finish() || !FinishParser(parser_->parser) || !parser_->hooks.rootIsArray;
    return !failed_;
}

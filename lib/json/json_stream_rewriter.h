#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Checks and rewrites a JSON text in the engine's compact form while it
// streams in, chunk by chunk, without building a document: the answer is
// written straight to `out`, exactly as parsing the whole text and writing it
// with JsonText would give it, however the text is cut (a repeated member name
// keeps its first place and its last value). Named members are dropped from every object that
// sits at the top or inside arrays only (never from objects nested in objects),
// which is how private members leave track lists.
class JsonStreamRewriter {
public:
    JsonStreamRewriter(std::string& out, std::vector<std::string> droppedMembers = {});
    ~JsonStreamRewriter();
    JsonStreamRewriter(const JsonStreamRewriter&) = delete;
    JsonStreamRewriter& operator=(const JsonStreamRewriter&) = delete;

    // False once the text is known to be invalid.
    bool Write(std::string_view chunk);
    // True when the whole text was one valid JSON value.
    bool Finish();

private:
    void Fail();

    struct Parser;
    std::unique_ptr<Parser> parser_;
    bool failed_ = false;
};

// Walks the elements of a JSON array as the text streams in, without building
// a document: every element that is an object is handed over as compact text
// (with the dropped members removed) together with the values of the watched
// members that are strings (empty for others; with WatchedValues::Scalars a
// number or boolean comes as it is written too: "1999", "4.5", "true").
// Finish() is false when the text is invalid or not an array.
class JsonArrayWalker {
public:
    using Visit = std::function<void(std::string_view elementJson, const std::vector<std::string>& watchedValues)>;
    enum class WatchedValues { Strings, Scalars };

    JsonArrayWalker(std::vector<std::string> watchedMembers, std::vector<std::string> droppedMembers, Visit visit,
                    WatchedValues kinds = WatchedValues::Strings);
    ~JsonArrayWalker();
    JsonArrayWalker(const JsonArrayWalker&) = delete;
    JsonArrayWalker& operator=(const JsonArrayWalker&) = delete;

    bool Write(std::string_view chunk);
    bool Finish();

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    bool failed_ = false;
};

// Rewrites a whole text; false (with `out` unchanged) when it is not valid JSON.
bool RewriteJson(std::string_view text, std::string& out, std::vector<std::string> droppedMembers = {});

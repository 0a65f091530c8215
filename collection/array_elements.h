#pragma once

#include <functional>
#include <string>
#include <string_view>

// Cuts the text of a JSON array into the texts of its object elements as it
// streams in, without parsing them: only strings, escapes and nesting are
// followed. The objects are not checked; elements that are not objects are
// skipped.
namespace collection {

class ArrayElements {
public:
    using Visit = std::function<void(std::string_view objectText)>;
    explicit ArrayElements(Visit visit) : visit_(std::move(visit)) {}

    // False once the text is known not to be an array.
    bool Write(std::string_view chunk);
    // True when the array was closed.
    bool Finish() const { return closed_; }

private:
    Visit visit_;
    std::string element_;
    int depth_ = 0;  // 1 inside the array, more inside an element
    bool inString_ = false;
    bool escaped_ = false;
    bool inObject_ = false;   // the element being read is an object
    bool topString_ = false;  // the element being read is a string
    bool closed_ = false;
    bool failed_ = false;
};

}  // namespace collection

#pragma once

#include "subsonic/subsonic_request.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

// The answer of a call as one tree of elements with attributes, written
// either as XML (elements and attributes) or as JSON (objects whose members
// are the attributes, the single children as objects and the list children as
// arrays, even of one element), the way the protocol lays out both forms.
namespace subsonic {

inline constexpr std::string_view kProtocolVersion = "1.16.1";
inline constexpr std::string_view kServerType = "orvane";
inline constexpr std::string_view kXmlNamespace = "http://subsonic.org/restapi";

// The protocol's error codes.
enum class ErrorCode {
    Generic = 0,
    MissingParameter = 10,
    WrongCredentials = 40,
    TokenNotSupported = 41,
    NotAuthorized = 50,
    NotFound = 70,
};

class Element {
public:
    explicit Element(std::string name) : name_(std::move(name)) {}

    Element& Set(std::string_view name, std::string_view text);
    Element& Set(std::string_view name, const char* text) { return Set(name, std::string_view(text)); }
    Element& Set(std::string_view name, int64_t number);
    Element& Set(std::string_view name, int number) { return Set(name, static_cast<int64_t>(number)); }
    Element& Set(std::string_view name, bool flag);
    // Sets the text only when it is not empty, the number only when it is not 0.
    Element& SetIfAny(std::string_view name, std::string_view text);
    Element& SetIfAny(std::string_view name, int64_t number);

    // A child that appears once (a JSON object).
    Element& Add(std::string name);
    // A child of a list (a JSON array, however many there are).
    Element& AddItem(std::string name);
    // A list child built elsewhere.
    void AddItem(Element element);
    // A list child that is only a value: <name>value</name> in XML, a bare
    // number or string in the JSON array.
    void AddValue(std::string name, int64_t number);
    void AddValue(std::string name, std::string text);
    // A child that appears once and is only text: <name>text</name> in XML,
    // "name":"text" in JSON.
    void AddText(std::string name, std::string text);
    // Text content: an XML element's text, a JSON "value" member (written even when empty,
    // as a blank line of lyrics is).
    void SetValue(std::string text) {
        value_ = std::move(text);
        hasValue_ = true;
    }

    const std::string& Name() const { return name_; }
    // Calls `visit` with each element below this one, parents before their children.
    template <class Visit>
    void VisitBelow(Visit&& visit) {
        for (Element& child : children_) {
            visit(child);
            child.VisitBelow(visit);
        }
    }
    // The attribute's value as text; "" when it is not set.
    std::string_view Attribute(std::string_view name) const;
    bool Empty() const { return attributes_.empty() && children_.empty() && value_.empty(); }

private:
    friend class AnswerWriter;
    enum class Kind { Text, Number, Flag };
    struct Attribute_ {
        std::string name;
        std::string value;
        Kind kind;
    };
    std::string name_;
    std::vector<Attribute_> attributes_;
    std::list<Element> children_;  // stable: a child handed out stays valid
    std::vector<bool> listChild_;
    std::string value_;
    bool hasValue_ = false;
    enum class Bare { No, Number, Text } bare_ = Bare::No;
};

// The whole answer document for a success whose content is `body`'s
// children and attributes (its own name is not written).
std::string WriteAnswer(const Element& body, Format format);
// The error document with the protocol's code and a sentence.
std::string WriteError(ErrorCode code, std::string_view message, Format format);
std::string_view ContentTypeOf(Format format);

// Sends the document as a protocol answer: always HTTP 200, as the protocol wants.
void SendAnswer(web::Response& response, const Element& body, Format format);
void SendError(web::Response& response, ErrorCode code, std::string_view message, Format format);

}  // namespace subsonic

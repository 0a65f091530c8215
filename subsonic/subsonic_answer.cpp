/*
 * Holds an answer as a tree of elements and writes it as XML or JSON. Methods fill an Element,
 * Write joins it to the common header, and AnswerWriter walks the tree and appends to one string.
 * The root takes the header's name and the attributes of both, so the body's own name, such as
 * "answer", does not appear in the output. Errors go the same way, as a body with one "error"
 * child.
 */
#include "subsonic/subsonic_answer.h"

#include "lib/json/json_writer.h"
#include "workspace/core/app_identity.h"

#include <algorithm>

namespace subsonic {

// Appends without looking for an earlier attribute of that name, so setting a name twice writes it
// twice, while Attribute finds the first. The kind kept with the text lets JSON write numbers and
// flags without quotes; XML quotes them all alike.
Element& Element::Set(std::string_view name, std::string_view text) {
    attributes_.push_back({std::string(name), std::string(text), Kind::Text});
    return *this;
}

Element& Element::Set(std::string_view name, int64_t number) {
    attributes_.push_back({std::string(name), std::to_string(number), Kind::Number});
    return *this;
}

Element& Element::Set(std::string_view name, bool flag) {
    attributes_.push_back({std::string(name), flag ? "true" : "false", Kind::Flag});
    return *this;
}

Element& Element::SetIfAny(std::string_view name, std::string_view text) {
    return text.empty() ? *this : Set(name, text);
}

// Zero counts as not known and is left out; a zero that must be shown needs Set.
Element& Element::SetIfAny(std::string_view name, int64_t number) { return number == 0 ? *this : Set(name, number); }

// For a child that occurs once, written in JSON as an object; AddItem marks one that belongs in an
// array. Both must push to listChild_ together with children_, since JsonMembers reads the two by
// the same index.
Element& Element::Add(std::string name) {
    children_.emplace_back(std::move(name));
    listChild_.push_back(false);
    return children_.back();
}

Element& Element::AddItem(std::string name) {
    children_.emplace_back(std::move(name));
    listChild_.push_back(true);
    return children_.back();
}

void Element::AddItem(Element element) {
    children_.push_back(std::move(element));
    listChild_.push_back(true);
}

void Element::AddValue(std::string name, int64_t number) {
    // AddItem has just appended the child, so children_.back() on the next line is the same
    // element.
    AddItem(std::move(name)).value_ = std::to_string(number);
    children_.back().bare_ = Bare::Number;
}

void Element::AddValue(std::string name, std::string text) {
    AddItem(std::move(name)).value_ = std::move(text);
    children_.back().bare_ = Bare::Text;
}

// Unlike AddValue this uses Add, so JSON gets a single string, "name":"text", and not an array of
// strings.
void Element::AddText(std::string name, std::string text) {
    Add(std::move(name)).value_ = std::move(text);
    children_.back().bare_ = Bare::Text;
}

// A missing attribute and an empty one give the same empty result. The view points into this
// element, so it must not outlive the attribute.
std::string_view Element::Attribute(std::string_view name) const {
    for (const Attribute_& attribute : attributes_)
        if (attribute.name == name) return attribute.value;
    return {};
}

class AnswerWriter {
public:
    explicit AnswerWriter(std::string& out) : out_(out) {}

    void XmlElement(const Element& element) { XmlTree(element.name_, nullptr, element); }
    // The document's root: the header's name and attributes, then the body's.
    void XmlRoot(const Element& header, const Element& body) { XmlTree(header.name_, &header, body); }

    // The members of one object: attributes, then each child name once, as an
    // object or, for list children, as an array of all children of that name.
    void JsonMembers(const Element& element, bool first = true, std::string_view skipped = {}) {
        // "first" tells whether a comma is due before the first member. Write passes false for the
        // body because the header's members already stand in the same object, and skips "xmlns",
        // which is left to XML.
        for (const Element::Attribute_& attribute : element.attributes_) {
            if (attribute.name == skipped) continue;
            Separate(first);
            AppendJsonString(out_, attribute.name);
            out_ += ':';
            if (attribute.kind == Element::Kind::Text) AppendJsonString(out_, attribute.value);
            else out_ += attribute.value;
        }
        // hasValue_ allows an empty value to be written as well, where the text alone could not
        // show that one was set.
        if (element.hasValue_ || !element.value_.empty()) {
            Separate(first);
            out_ += "\"value\":";
            AppendJsonString(out_, element.value_);
        }
        // JSON allows a name once per object, so children are grouped under the first one of their
        // name: song, album, song becomes "song" with two items, then "album". That first child
        // also decides between object and array, so children sharing a name should be added the
        // same way.
        std::vector<std::string_view> written;
        size_t index = 0;
        for (const Element& child : element.children_) {
            const bool list = element.listChild_[index++];
            if (std::find(written.begin(), written.end(), child.name_) != written.end()) continue;
            written.push_back(child.name_);
            Separate(first);
            AppendJsonString(out_, child.name_);
            out_ += ':';
            if (!list) {
                JsonObject(child);
                continue;
            }
            out_ += '[';
            bool firstItem = true;
            for (const Element& item : element.children_) {
                if (item.name_ != child.name_) continue;
                Separate(firstItem);
                JsonObject(item);
            }
            out_ += ']';
        }
    }

    void JsonObject(const Element& element) {
        // Bare children are written as the value itself, giving [1,2] where others give
        // [{...},{...}]. The number goes out unquoted, as std::to_string made it.
        if (element.bare_ == Element::Bare::Number) {
            out_ += element.value_;
            return;
        }
        if (element.bare_ == Element::Bare::Text) return AppendJsonString(out_, element.value_);
        out_ += '{';
        JsonMembers(element);
        out_ += '}';
    }

private:
    // The header is passed for the root alone and its attributes come before the element's own.
    // Names are written without escaping, so they must be valid XML names. Bare values need no
    // special case here, as their text is the element's content.
    void XmlTree(const std::string& name, const Element* header, const Element& element) {
        out_ += '<';
        out_ += name;
        if (header) XmlAttributes(*header);
        XmlAttributes(element);
        if (element.children_.empty() && element.value_.empty()) {
            out_ += "/>";
            return;
        }
        out_ += '>';
        XmlText(element.value_, false);
        for (const Element& child : element.children_) XmlElement(child);
        out_ += "</";
        out_ += name;
        out_ += '>';
    }

    void Separate(bool& first) {
        if (!first) out_ += ',';
        first = false;
    }

    void XmlAttributes(const Element& element) {
        for (const Element::Attribute_& attribute : element.attributes_) {
            out_ += ' ';
            out_ += attribute.name;
            out_ += "=\"";
            XmlText(attribute.value, true);
            out_ += '"';
        }
    }

    // Escapes markup; drops the control characters XML 1.0 cannot carry, and
    // in attributes writes tab and line breaks as references so they survive.
    void XmlText(std::string_view text, bool attribute) {
        for (const char c : text) {
            // Bytes of multi-byte UTF-8 characters are 0x80 and above; where char is signed they
            // would be negative, fail the 0x20 test and be dropped.
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
                case '&': out_ += "&amp;"; break;
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                case '"': out_ += attribute ? "&quot;" : "\""; break;
                case '\t': out_ += attribute ? "&#9;" : "\t"; break;
                case '\n': out_ += attribute ? "&#10;" : "\n"; break;
                // Written as a reference in text too, since an XML parser turns a plain carriage
                // return into a line feed.
                case '\r': out_ += "&#13;"; break;
                default:
                    if (byte >= 0x20) out_ += c;
            }
        }
    }

    std::string& out_;
};

namespace {

// kAppVersion is wrapped in a string_view because a plain char pointer converts to bool more
// readily and would pick the flag overload of Set.
Element Header(std::string_view status) {
    Element header("subsonic-response");
    header.Set("xmlns", kXmlNamespace)
        .Set("status", status)
        .Set("version", kProtocolVersion)
        .Set("type", kServerType)
        .Set("serverVersion", std::string_view(kAppVersion))
        .Set("openSubsonic", true);
    return header;
}

std::string Write(std::string_view status, const Element& body, Format format) {
    const Element header = Header(status);
    std::string out;
    AnswerWriter writer(out);
    if (format == Format::Json) {
        // The writer holds a reference to this string, so the opening must be assigned before it
        // appends anything; assigning later would wipe its output.
        out = "{\"subsonic-response\":{";
        writer.JsonMembers(header, true, "xmlns");
        writer.JsonMembers(body, false);
        out += "}}";
    } else {
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        writer.XmlRoot(header, body);
    }
    return out;
}

}  // namespace

std::string WriteAnswer(const Element& body, Format format) { return Write("ok", body, format); }

std::string WriteError(ErrorCode code, std::string_view message, Format format) {
    Element body("error-answer");
    // Add, not AddItem, makes this one object in JSON, and the cast picks the number overload:
    // "error":{"code":70,"message":"..."}.
    body.Add("error").Set("code", static_cast<int64_t>(code)).Set("message", message);
    return Write("failed", body, format);
}

std::string_view ContentTypeOf(Format format) {
    return format == Format::Json ? "application/json; charset=utf-8" : "text/xml; charset=utf-8";
}

namespace {

void Send(web::Response& response, std::string document, Format format) {
    // Failures are sent with 200 as well; an app learns of them from the "failed" status inside
    // the document.
    response.status = 200;
    response.SetHeader("Content-Type", ContentTypeOf(format));
    response.SetHeader("Connection", "close");
    response.SetHeader("Cache-Control", "no-cache");
    response.body = std::move(document);
}

}  // namespace

void SendAnswer(web::Response& response, const Element& body, Format format) {
    Send(response, WriteAnswer(body, format), format);
}

void SendError(web::Response& response, ErrorCode code, std::string_view message, Format format) {
    Send(response, WriteError(code, message, format), format);
}

}  // namespace subsonic

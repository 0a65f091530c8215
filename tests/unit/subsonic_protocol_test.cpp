/*
 * Checks both ends of the Subsonic exchange: requests are turned into a method name and
 * parameters, and an element tree is written out as JSON or XML. One tree serves both formats, so
 * the tests build it once and look for the matching fragment in each text. Song ids link the two
 * ends, since an id sent in an answer comes back as a parameter and must lead to the same source
 * and key.
 */
#include "subsonic/song_ids.h"
#include "subsonic/subsonic_answer.h"
#include "subsonic/subsonic_request.h"

#include <gtest/gtest.h>

namespace {

using subsonic::Element;
using subsonic::Format;

// Takes the query already separated from the path, as the request type stores it. The header is
// added only for a given type, so plain GET requests carry none.
web::Request HttpRequest(std::string method, std::string path, std::string query, std::string body = {},
                         std::string contentType = {}) {
    web::Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.query = std::move(query);
    request.body = std::move(body);
    if (!contentType.empty()) request.headers.push_back({"Content-Type", std::move(contentType)});
    return request;
}

Element AlbumWithOneSong() {
    Element body("answer");
    Element& album = body.Add("album");
    album.Set("id", "al_1").Set("name", "Tom & \"Jerry\" <live>").Set("songCount", 1).Set("starred", false);
    // AddItem marks a list child, which JSON must write as an array even when there is one. The
    // line break and the \x01 are there because the two formats treat them differently.
    album.AddItem("song").Set("id", "tr0-a").Set("title", "Line\nbreak\x01");
    return body;
}

TEST(SubsonicAnswer, JsonKeepsListChildrenAsArraysAndNumbersAsNumbers) {
    const std::string text = subsonic::WriteAnswer(AlbumWithOneSong(), Format::Json);
    // The namespace belongs to the XML form and must not leak into JSON as a field.
    EXPECT_EQ(text.find("xmlns"), std::string::npos);
    EXPECT_NE(text.find(R"("status":"ok","version":"1.16.1")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("openSubsonic":true)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("album":{"id":"al_1","name":"Tom & \"Jerry\" <live>","songCount":1,"starred":false,)"
                        R"("song":[{"id":"tr0-a","title":"Line\nbreak\u0001"}]})"),
              std::string::npos)
        << text;
}

TEST(SubsonicAnswer, XmlEscapesMarkupAndDropsWhatXmlCannotCarry) {
    const std::string text = subsonic::WriteAnswer(AlbumWithOneSong(), Format::Xml);
    // XML readers turn a raw line break in an attribute into a space, so it is written as &#10;.
    // XML 1.0 cannot express \x01 even as a reference, so it is left out.
    EXPECT_NE(text.find(R"(<album id="al_1" name="Tom &amp; &quot;Jerry&quot; &lt;live&gt;" songCount="1" )"
                        R"(starred="false"><song id="tr0-a" title="Line&#10;break"/></album></subsonic-response>)"),
              std::string::npos)
        << text;
}

TEST(SubsonicAnswer, BareValuesAndTextContent) {
    Element body("answer");
    Element& extension = body.AddItem("openSubsonicExtensions");
    extension.Set("name", "formPost");
    // Repeated values under one name gather in a single JSON array of bare numbers, but become one
    // element each in XML.
    extension.AddValue("versions", 1);
    extension.AddValue("versions", 2);
    // SetValue gives the element text content. JSON has no such thing, so the text appears there
    // under the key "value".
    body.Add("genres").AddItem("genre").SetValue("Rock & Roll");
    const std::string json = subsonic::WriteAnswer(body, Format::Json);
    EXPECT_NE(json.find(R"("openSubsonicExtensions":[{"name":"formPost","versions":[1,2]}])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("genres":{"genre":[{"value":"Rock & Roll"}]})"), std::string::npos) << json;
    const std::string xml = subsonic::WriteAnswer(body, Format::Xml);
    EXPECT_NE(xml.find("<versions>1</versions><versions>2</versions>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<genre>Rock &amp; Roll</genre>"), std::string::npos) << xml;
}

TEST(SubsonicAnswer, ErrorsCarryTheCodeInBothForms) {
    const std::string json = subsonic::WriteError(subsonic::ErrorCode::NotFound, "Album not found.", Format::Json);
    EXPECT_NE(json.find(R"("status":"failed")"), std::string::npos);
    // The code is a number in JSON and an attribute in XML, 70 for NotFound and 10 for
    // MissingParameter.
    EXPECT_NE(json.find(R"("error":{"code":70,"message":"Album not found."})"), std::string::npos) << json;
    const std::string xml = subsonic::WriteError(subsonic::ErrorCode::MissingParameter, "Missing id.", Format::Xml);
    EXPECT_NE(xml.find(R"(status="failed")"), std::string::npos);
    EXPECT_NE(xml.find(R"(<error code="10" message="Missing id."/>)"), std::string::npos) << xml;
}

TEST(SubsonicRequest, ReadsMethodRepeatedParametersAndFormBodies) {
    const web::Request get = HttpRequest("GET", "/rest/getAlbum.view", "id=1&u=me&id=2&f=json&name=a%20b+c");
    const auto request = subsonic::Request::Read(get);
    // The ".view" ending is not part of the method name.
    EXPECT_EQ(request.Method(), "getAlbum");
    EXPECT_EQ(request.AnswerFormat(), Format::Json);
    // Repeated parameters keep their order, even with another parameter in between.
    EXPECT_EQ(request.All("id"), (std::vector<std::string>{"1", "2"}));
    // Both %20 and + decode to a space.
    EXPECT_EQ(request.Text("name"), "a b c");
    EXPECT_FALSE(request.Param("p").has_value());

    // Parameters come from the query and the body together, and the charset after the content type
    // must not hide that this is a form.
    const web::Request post = HttpRequest("POST", "/rest/ping", "u=me", "p=secret&songId=7&songId=8",
                                          "application/x-www-form-urlencoded; charset=UTF-8");
    const auto posted = subsonic::Request::Read(post);
    EXPECT_EQ(posted.Method(), "ping");
    // Without an "f" parameter the answer is XML.
    EXPECT_EQ(posted.AnswerFormat(), Format::Xml);
    EXPECT_EQ(posted.Text("p"), "secret");
    EXPECT_EQ(posted.All("songId").size(), 2u);

    // A body of another type is not read as parameters.
    const auto json = subsonic::Request::Read(HttpRequest("POST", "/rest/ping", "", "p=x", "application/json"));
    EXPECT_FALSE(json.Param("p").has_value());
    // Exactly one piece after /rest/ names a method; deeper or other paths give an empty name.
    EXPECT_EQ(subsonic::MethodOfPath("/rest/a/b"), "");
    EXPECT_EQ(subsonic::MethodOfPath("/api/ping"), "");
}

TEST(SubsonicRequest, NumbersAndFlags) {
    const auto request = subsonic::Request::Read(HttpRequest("GET", "/rest/x", "size=12&offset=x&empty=&yes=true"));
    EXPECT_EQ(request.Number("size", 5), 12);
    // A malformed number gives no value instead of the fallback, so a caller can tell it from an
    // absent or empty one.
    EXPECT_FALSE(request.Number("offset", 0).has_value());
    EXPECT_EQ(request.Number("empty", 5), 5);
    EXPECT_EQ(request.Number("absent", 7), 7);
    EXPECT_TRUE(request.Flag("yes", false));
    EXPECT_FALSE(request.Flag("absent", false));
}

TEST(SongIds, EveryKeyComesBackFromItsId) {
    // The last key contains a NUL and so needs its length of 8 spelled out; without it the string
    // would end after "nul".
    const std::pair<collection::Source, std::string> cases[] = {
        {collection::Source::Catalog, "seed-001"},
        {collection::Source::Local, "abc_DEF.9"},
        {collection::Source::Offline, "Band - Song (live).mp3"},
        {collection::Source::Catalog, "https://example.com/a b?c=d"},
        {collection::Source::Offline, std::string("nul\0byte", 8)},
    };
    for (const auto& [source, key] : cases) {
        const std::string id = subsonic::SongId(source, key);
        const auto back = subsonic::ParseSongId(id);
        ASSERT_TRUE(back.has_value()) << id;
        EXPECT_EQ(back->source, source) << id;
        EXPECT_EQ(back->key, key) << id;
        // An id has to fit into a URL or a query as it is, whatever characters its key holds.
        EXPECT_EQ(id.find_first_of(" /?&%\n"), std::string::npos) << id;
    }
    // Among these are an unknown source digit, an empty key, a raw space and an album id. Each
    // must be refused, not read as some other song.
    for (const char* id : {"", "tr", "tr9-x", "tr0-", "tx0-zz", "tr0-a b", "al_123"})
        EXPECT_FALSE(subsonic::ParseSongId(id).has_value()) << id;
}

}  // namespace

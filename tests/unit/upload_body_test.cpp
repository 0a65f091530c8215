#include "lib/crypto/base64.h"
#include "lib/json/json_reader.h"
#include "media/upload_body.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What reading the body as a whole document gives: the same answers must come
// from the one-pass reader, whatever the decoder's rules are.
media::UploadBody ReadAsDocument(const std::string& body) {
    media::UploadBody result;
    const auto object = ParseJsonObject(body);
    if (!object) return result;
    result.isObject = true;
    const std::string data = GetTrimmedString(*object, "dataBase64");
    result.hasData = !data.empty();
    if (const auto name = StringMember(*object, "fileName")) result.fileName = std::string(*name);
    if (result.hasData) result.bytes = Base64Decode(data);
    return result;
}

std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

TEST(UploadBodyTest, ReadsLikeTheWholeDocument) {
    // Long texts cross the reader's block boundaries; the padding and the
    // stray characters land in different blocks.
    const std::string longText = Repeat("QUJD", 40000);
    const std::string bodies[] = {
        R"({"dataBase64":"MDEyMzQ1Njc4OQ==","fileName":"ten.mp3"})",
        R"({"fileName":"a\/b.mp3","dataBase64":" QU\/J\nD\u0041A== "})",
        R"({"dataBase64":"QQ"})",
        R"({"dataBase64":"QQ=A"})",
        R"({"dataBase64":"Q"})",
        R"({"dataBase64":"  \n "})",
        R"({"dataBase64":12,"fileName":"x.mp3"})",
        R"({"dataBase64":"QUJD","fileName":7})",
        R"({"dataBase64":"QUJD","dataBase64":"RUZH","fileName":"one","fileName":"two"})",
        R"({"dataBase64":"QUJD","dataBase64":null})",
        R"({"nested":{"dataBase64":"QUJD","fileName":"inner"},"list":["dataBase64"]})",
        R"({"dataBase64x":"QUJD","dataBase6":"QUJD"})",
        R"(["dataBase64","QUJD"])",
        R"({"dataBase64":"QUJD")",
        R"({"dataBase64":"QUJD"} trailing)",
        "",
        R"({"dataBase64":")" + longText + R"("})",
        R"({"dataBase64":")" + longText + R"(QQ=="})",
        R"({"dataBase64":")" + longText + R"(Q=Q)" + longText + R"("})",
        R"({"dataBase64":")" + Repeat("QUJ\\nD", 30000) + R"(QUI="})",
        R"({"dataBase64":")" + Repeat("!", 70000) + R"(QUJD"})",
        R"({"dataBase64":")" + longText + R"(Q"})",
        R"({"dataBase64":")" + Repeat("!", 70000) + R"(Q"})",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 120));
        const media::UploadBody expected = ReadAsDocument(body);
        const media::UploadBody actual = media::ReadUploadBody(body);
        EXPECT_EQ(actual.isObject, expected.isObject);
        EXPECT_EQ(actual.hasData, expected.hasData);
        EXPECT_EQ(actual.fileName, expected.fileName);
        if (expected.hasData) {
            EXPECT_EQ(actual.bytes, expected.bytes);
        }
    }
    EXPECT_EQ(media::ReadUploadBody(bodies[0]).bytes, "0123456789");
}

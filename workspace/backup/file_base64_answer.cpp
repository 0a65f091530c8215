/*
 * Builds a JSON answer whose last member is a file in Base64: the file is opened and measured
 * first, then read, encoded and written in pieces by the answer's stream function.
 */
#include "workspace/backup/file_base64_answer.h"

#include "lib/crypto/base64.h"
#include "lib/json/json_writer.h"
#include "workspace/core/workspace_answers.h"

namespace {

// Whole groups of 3 bytes, so the Base64 of the pieces joins up.
constexpr size_t kPieceBytes = 3u << 18;

}  // namespace

std::optional<AnswerFile> OpenAnswerFile(const std::string& path) {
    auto file = std::make_shared<FileSource>();
    if (!file->Open(path)) return std::nullopt;
    const auto size = file->Size();
    if (!size) return std::nullopt;
    return AnswerFile{std::move(file), *size};
}

WorkspaceAnswer JsonAnswerWithBase64Of(std::string objectText, std::string_view member, AnswerFile file) {
    WorkspaceAnswer answer = JsonAnswer({});
    // Reopens the object for one more member: {"a":1} becomes {"a":1, before the name is added,
    // while {} leaves just the brace and gets no comma.
    if (!objectText.empty() && objectText.back() == '}') objectText.pop_back();
    if (objectText.size() > 1) objectText.push_back(',');
    objectText += JsonQuote(member) + ":\"";
    answer.stream = [head = std::move(objectText), file = std::move(file.file)](web::StreamWriter& out) {
        if (!out.Write(head)) return;
        // A full piece of 786,432 bytes encodes to 1,048,576 characters without padding.
        std::string piece(kPieceBytes, '\0');
        for (;;) {
            const auto count = file->Read(piece.data(), piece.size());
            if (!count) return;  // the answer stays unfinished, which the client sees as a failure
            if (*count == 0) break;
            if (!out.Write(Base64Encode(std::string_view(piece.data(), *count)))) return;
        }
        out.Write("\"}");
    };
    return answer;
}

#pragma once

#include "workspace/backup/byte_stream.h"
#include "workspace/core/workspace_route.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// JSON answers that carry a whole backup file as Base64 in their last member.
// The answer is written from the file as it is read, so it is never held whole.

struct AnswerFile {
    std::shared_ptr<FileSource> file;
    uint64_t size = 0;
};
// The file opened for an answer; nothing when it cannot be opened.
std::optional<AnswerFile> OpenAnswerFile(const std::string& path);

// `objectText` (a JSON object) with `member` added at its end, whose value is
// the Base64 of the file.
WorkspaceAnswer JsonAnswerWithBase64Of(std::string objectText, std::string_view member, AnswerFile file);

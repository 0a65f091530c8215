#pragma once

#include "workspace/backup/byte_stream.h"

#include <string>

// What the download answer of the remote cloud holds, read from the file the
// answer was saved to: {"backup_base64":"<Base64 of the container>",...}.
// The member's text is decoded as it is read, so the container never has to
// fit in memory.
struct CloudDownload {
    bool isObject = false;  // the answer was one JSON object
    bool blank = true;      // "backup_base64" is missing, not a string, or only white space
    bool decoded = false;   // its Base64 decoded (lenient, as Base64Decode)
    Status written;         // what the sink said
};

// Reads the answer at `answerPath`, writing the decoded container to `container`.
CloudDownload ReadCloudDownload(const std::string& answerPath, ByteSink& container);

#pragma once

#include <string>

// The folder of the running executable, absolute, ending in "/".
std::string ExecutableFolder();
// `folder` with exactly one trailing "/" added when it has none.
std::string WithTrailingSlash(std::string folder);

#pragma once

#include <string>
#include <string_view>
#include <vector>

class TOrvaneManager;

// The shell script that puts a staged update in place of the program file.
// It waits for the engine to end, keeps the running program as "<program>.bak",
// moves the staged file in with its run bit, starts the program again with the
// engine's own arguments and deletes itself. When the move fails, or the new
// program cannot even be executed, the ".bak" goes back and the previous
// program starts as before.

// `text` as one single-quoted shell word: nothing in it is expanded.
std::string ShellQuote(std::string_view text);

// Writes "updates/apply_update.sh" for the staged file and returns its path
// ("" when it cannot be written). The program file is the running executable's
// name inside the program folder, and every value in the script is quoted:
// nothing the update service sent ever reaches it.
std::string WriteApplyScript(const TOrvaneManager& manager, const std::string& stagedFile);

// The script for these values, without writing it.
std::string ApplyScriptText(long enginePid, const std::string& program, const std::string& stagedFile,
                            const std::vector<std::string>& arguments);

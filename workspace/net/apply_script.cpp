/*
 * Builds and writes the shell script that swaps in a staged update after this process ends.
 * WriteApplyScript gathers the process id, program path and arguments, and ApplyScriptText sets
 * them as shell values ahead of the fixed steps that use them. The script polls the process id for
 * about a minute (600 waits of 0.1 s), then gives the new program about 3 s to show that it can be
 * executed.
 */
#include "workspace/net/apply_script.h"

#include "platform/file_io.h"
#include "workspace/core/orvane_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

// The body of the script after its values. `running` treats a zombie as ended:
// the engine's parent may not have collected it yet.
constexpr char kScriptSteps[] = R"SH(
running() {
    [ -d "/proc/$engine_pid" ] || return 1
    ! grep -q '^State:[[:space:]]*Z' "/proc/$engine_pid/status" 2>/dev/null
}

waited=0
while running; do
    if [ "$waited" -ge 600 ]; then
        exit 1  # the engine never ended: change nothing, the update stays staged
    fi
    sleep 0.1
    waited=$((waited + 1))
done

restore_previous() {
    rm -f "$program"
    mv -f "$program.bak" "$program"
}

replaced=no
if [ -f "$staged" ] && mv -f "$program" "$program.bak"; then
    if mv -f "$staged" "$program" && chmod 755 "$program"; then
        replaced=yes
    else
        restore_previous
    fi
fi

"$program" "$@" </dev/null >/dev/null 2>&1 &
started=$!
if [ "$replaced" = yes ]; then
    # 126 and 127: the new file could not be executed at all on this computer.
    checks=0
    while [ "$checks" -lt 30 ] && kill -0 "$started" 2>/dev/null; do
        sleep 0.1
        checks=$((checks + 1))
    done
    if ! kill -0 "$started" 2>/dev/null; then
        wait "$started"
        code=$?
        if [ "$code" -eq 126 ] || [ "$code" -eq 127 ]; then
            restore_previous
            "$program" "$@" </dev/null >/dev/null 2>&1 &
        fi
    fi
fi
rm -f "$0"
)SH";

std::string RunningProgramPath(const TOrvaneManager& manager) {
    std::error_code error;
    // An unreadable link falls back to the fixed name. The folder is joined without a separator,
    // so ProgramDir must end in one.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Only a file of the program folder is ever replaced.
    return manager.ProgramDir + (error ? std::string("orvane-music") : executable.filename().string());
}

// The engine's own command-line arguments, after the program name.
std::vector<std::string> EngineArguments() {
    std::vector<std::string> arguments;
    const auto text = ReadWholeFile("/proc/self/cmdline");
    if (!text) return arguments;
    size_t start = 0;
    bool first = true;
    // Arguments are separated by NUL bytes: "prog\0-p\080\0" skips "prog" and yields "-p" and
    // "80". An empty argument is kept, and the closing NUL adds no extra one.
    while (start < text->size()) {
        size_t end = text->find('\0', start);
        if (end == std::string::npos) end = text->size();
        if (!first) arguments.push_back(text->substr(start, end - start));
        first = false;
        start = end + 1;
    }
    return arguments;
}

}  // namespace

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string ApplyScriptText(long enginePid, const std::string& program, const std::string& stagedFile,
                            const std::vector<std::string>& arguments) {
    std::string script = "#!/bin/sh\n# Applies a verified update once the engine has ended. Written by the engine.\n";
    script += "engine_pid=" + std::to_string(enginePid) + "\n";
    script += "program=" + ShellQuote(program) + "\n";
    script += "staged=" + ShellQuote(stagedFile) + "\n";
    // Fills the "$@" with which the steps start the program. The "--" keeps an argument such as
    // "-x" from being taken as an option of `set`, and clears the list when there are no
    // arguments.
    script += "set --";
    for (const std::string& argument : arguments) script += " " + ShellQuote(argument);
    script += "\n";
    return script + kScriptSteps;
}

std::string WriteApplyScript(const TOrvaneManager& manager, const std::string& stagedFile) {
    const std::string path = manager.UpdatesFolder() + "apply_update.sh";
    // The script waits for the process id taken here, so this must run in the engine process that
    // is about to end.
    const std::string text =
        ApplyScriptText(static_cast<long>(::getpid()), RunningProgramPath(manager), stagedFile, EngineArguments());
    if (!WriteFileAtomic(path, text).ok) return {};
    return path;
}

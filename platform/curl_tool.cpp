/*
 * Runs curl as a child program against one checked address at a time and follows redirects here
 * instead of inside curl. FollowRedirects checks an address, settles which credentials go with it
 * and passes it to a callback, which returns the next address or an empty string to stop. In
 * DownloadToFile that callback calls RunCurlHop, which builds the command line through
 * CurlCommand. The status and redirect address come back at the tail of curl's standard output,
 * and SplitWriteOut cuts them off the body.
 */
#include "platform/curl_tool.h"

#include "common/text.h"

#include <unistd.h>

#include <charconv>

namespace {

// The whole trimmed text must be a number that fits an int: "200" gives 200, while "20x" or an
// empty text gives 0.
int ParseStatus(std::string_view text) {
    const std::string_view digits = TrimView(text.substr(0, 16));
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? value : 0;
}

std::string BracketedIfIPv6(const std::string& address) {
    // A colon occurs only in the IPv6 form. Without brackets its colons would run into those that
    // separate host, port and address in curl's options: "::1" becomes "[::1]".
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

std::string LocateCurl() {
    static const std::string kSystemCurl = "/usr/bin/curl";
    // Tests execute permission, not mere presence, so a curl this account cannot run falls through
    // to the PATH search.
    if (::access(kSystemCurl.c_str(), X_OK) == 0) return kSystemCurl;
    return FindOnPath("curl");
}

bool IsWebUrl(std::string_view text) {
    // Looks at the untrimmed text, so even a trailing line feed that trimming would remove gives
    // false.
    if (text.find_first_of("\r\n") != std::string_view::npos) return false;
    const std::string_view address = TrimView(text);
    return StartsWithIgnoreCase(address, "http://") || StartsWithIgnoreCase(address, "https://");
}

CurlWriteOut SplitWriteOut(std::string output) {
    CurlWriteOut split;
    // The body may contain the marker text itself; curl writes its own last, hence the search from
    // the end.
    const size_t marker = output.rfind(kCompletionMarker);
    if (marker == std::string::npos) {
        split.body = std::move(output);
        return split;
    }
    // Read before the resize below cuts this text away. "hi\n__ORV_REDIRECT__:\n__ORV_CODE__:200"
    // gives status 200, an empty location and the body "hi".
    split.status = ParseStatus(std::string_view(output).substr(marker + kCompletionMarker.size()));
    output.resize(marker);
    if (!output.empty() && output.back() == '\n') output.pop_back();
    if (const size_t redirect = output.rfind(kRedirectMarker); redirect != std::string::npos) {
        split.location = Trim(std::string_view(output).substr(redirect + kRedirectMarker.size()));
        output.resize(redirect);
    }
    split.body = std::move(output);
    return split;
}

std::vector<std::string> CurlCommand(const std::vector<std::string>& options, const CheckedTarget& target) {
    const std::string port = std::to_string(target.parts.port);
    // curl honours "-q" only as its first argument, so the caller's options must come after it.
    std::vector<std::string> command = {"-q"};
    command.insert(command.end(), options.begin(), options.end());
    // Placed after the caller's options because curl takes the last value of a repeated option.
    // "--globoff" keeps brackets and braces in the address literal, so one address cannot expand
    // into several.
    command.insert(command.end(), {"--globoff", "--proto", "=http,https", "--proto-redir", "=http,https"});
    if (!target.parts.hostIsLiteral)
        command.insert(command.end(),
                       {"--resolve", target.parts.host + ":" + port + ":" + BracketedIfIPv6(target.connectAddress)});
    command.insert(command.end(), {"--connect-to", "::" + BracketedIfIPv6(target.connectAddress) + ":" + port});
    command.insert(command.end(), {"--url", target.url});
    return command;
}

CurlHop RunCurlHop(const std::string& curlProgram, std::vector<std::string> options, const CheckedTarget& target,
                   const ChildOptions& childOptions) {
    options.insert(options.end(), {"-w", std::string(kWriteOutFormat)});
    CurlHop hop;
    hop.run = RunChild(curlProgram, CurlCommand(options, target), childOptions);
    CurlWriteOut split = SplitWriteOut(std::move(hop.run.output));
    // A moved-from string has an unspecified value; clearing it gives the run a defined, empty
    // output.
    hop.run.output.clear();
    // A curl that did not start leaves no marker and so gets the default 200: look at run.started
    // and run.exitCode before the status.
    hop.status = split.status;
    hop.body = std::move(split.body);
    hop.location = std::move(split.location);
    return hop;
}

std::chrono::seconds TimeLeft(std::chrono::steady_clock::time_point start, std::chrono::seconds limit) {
    const auto spent = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    // With a limit of 30 and 12.9 seconds spent, 12 are counted and 18 remain. The floor of 1
    // matters because curl reads a --max-time of 0 as no limit.
    return std::max(std::chrono::seconds(1), limit - spent);
}

bool IsFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

FollowEnd FollowRedirects(const std::string& url, const OutboundPolicy& policy,
                          const std::function<std::string(const CheckedTarget& target, bool sameOrigin)>& hop) {
    std::string next = Trim(url);
    std::string firstOrigin;
    std::string firstUserInfo;
    for (int redirects = 0;; ++redirects) {
        // With a maximum of 5, the hop runs at most six times: the first address and five
        // redirects.
        if (redirects > kMaxRedirectHops) return FollowEnd::TooManyRedirects;
        CheckedTarget target;
        switch (CheckTarget(next, policy, target)) {
        case TargetCheck::Allowed: break;
        case TargetCheck::NotWebAddress: return FollowEnd::NotWebAddress;
        case TargetCheck::Unresolved: return FollowEnd::Unresolved;
        case TargetCheck::Refused: return FollowEnd::Refused;
        }
        const std::string origin = OriginOf(target.parts);
        if (redirects == 0) {
            firstOrigin = origin;
            firstUserInfo = target.parts.userInfo;
        }
        // Compared with the first hop, not the previous one: a chain that leaves the origin and
        // returns gets the credentials back.
        const bool sameOrigin = origin == firstOrigin;
        // The first address's credentials go with every hop to its origin, and to no other.
        if (!sameOrigin && !target.parts.userInfo.empty()) {
            target.url = WithoutUserInfo(target.url);
            target.parts.userInfo.clear();
        } else if (sameOrigin && target.parts.userInfo.empty() && !firstUserInfo.empty()) {
            const size_t authority = target.url.find("://") + 3;
            target.url.insert(authority, firstUserInfo + "@");
            target.parts.userInfo = firstUserInfo;
        }
        next = hop(target, sameOrigin);
        if (next.empty()) return FollowEnd::Done;
    }
}

CurlFileResult DownloadToFile(const std::string& curlProgram, const std::string& url, const OutboundPolicy& policy,
                              const CurlFileDownload& download, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    CurlFileResult result;
    result.end = FollowRedirects(url, policy, [&](const CheckedTarget& target, bool) -> std::string {
        const std::chrono::seconds maxTime = TimeLeft(start, download.maxTime);
        ChildOptions run;
        run.output = ChildOutput::Capture;  // only the write-out: the answer goes to the file
        run.maxOutputBytes = kWriteOutRoom;
        run.timeLimit = maxTime + download.hangAllowance;
        run.maxFileBytes = download.maxBytes;
        std::vector<std::string> options = download.leading;
        for (const std::string& option : {std::string("--max-time"), std::to_string(maxTime.count()),
                                          std::string("--max-filesize"), std::to_string(download.maxBytes)})
            options.push_back(option);
        options.insert(options.end(), download.trailing.begin(), download.trailing.end());
        options.push_back("-o");
        options.push_back(path);
        CurlHop hop = RunCurlHop(curlProgram, std::move(options), target, run);
        // Overwritten by each hop. If a later address is refused before it runs, these fields
        // still describe the redirect before it, so read `end` first.
        result.last = std::move(hop.run);
        result.status = hop.status;
        // A failed or unstarted curl also returns an empty string, which FollowRedirects reports
        // as Done; only `last` and `status` tell it from a success.
        if (!result.last.started || result.last.exitCode != 0 || !IsFollowedRedirect(hop.status) ||
            hop.location.empty())
            return {};
        ::unlink(path.c_str());
        return hop.location;
    });
    return result;
}


#pragma once

#include "media/media_manager.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/service_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <thread>

// The real HTTP service with the media manager over a private program folder.
// curl runs through a wrapper that records every argument list (one argument
// per line, "--" after each run) and its process id, then becomes the real curl.
class MediaFixture : public ServiceFixture {
protected:
    void StartMedia(const std::string& curl = "", OutboundPolicy outbound = {},
                    std::chrono::milliseconds maxRecordingTime = media::kMaxRecordingTime) {
        MediaTools tools;
        tools.curl = curl.empty() ? RecordingCurl() : curl;
        tools.outbound = std::move(outbound);
        tools.maxRecordingTime = maxRecordingTime;
        ServiceParts parts;
        parts.media = std::make_unique<TSharedMediaManager>(folder_.Base(), tools);
        StartService(std::move(parts));
    }

    std::string RecordingCurl() {
        const std::string script = folder_.Path("tools/curl");
        folder_.Write("tools/curl",
                      "#!/bin/sh\n"
                      "echo $$ >> \"" + folder_.Path("tools/curl.pids") + "\"\n"
                      "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done >> \"" +
                          folder_.Path("tools/curl.log") + "\"\n"
                      "echo -- >> \"" + folder_.Path("tools/curl.log") + "\"\n"
                      "exec /usr/bin/curl \"$@\"\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }

    // Every recorded curl run, each as its argument list.
    std::vector<std::vector<std::string>> CurlRuns() const {
        std::vector<std::vector<std::string>> runs(1);
        std::istringstream lines(folder_.Read("tools/curl.log"));
        for (std::string line; std::getline(lines, line);) {
            if (line == "--") runs.emplace_back();
            else runs.back().push_back(line);
        }
        runs.pop_back();
        return runs;
    }
    // A run's arguments as one text, a line feed between two: the form the log
    // keeps them in, since an argument may itself hold line feeds.
    static std::string Joined(const std::vector<std::string>& arguments) {
        std::string text;
        for (const auto& argument : arguments) text += (text.empty() ? "" : "\n") + argument;
        return text;
    }
    // How every curl run ends for an address of the fake web server: the
    // write-out, the protections, and the checked address pinned.
    std::vector<std::string> PinnedToFake(const std::string& address) const {
        const std::string port = std::to_string(web_.Port());
        return {"-w", std::string(kWriteOutFormat), "--globoff", "--proto", "=http,https", "--proto-redir",
                "=http,https", "--resolve", "127.0.0.1:" + port + ":127.0.0.1", "--connect-to",
                "::127.0.0.1:" + port, "--url", address};
    }
    std::vector<pid_t> CurlPids() const {
        std::vector<pid_t> pids;
        std::istringstream lines(folder_.Read("tools/curl.pids"));
        for (pid_t pid; lines >> pid;) pids.push_back(pid);
        return pids;
    }

    // The recorded process ids once at least `count` curl runs have started:
    // a child started in the background records itself a moment later.
    std::vector<pid_t> CurlPidsOnceStarted(size_t count) const {
        std::vector<pid_t> pids = CurlPids();
        for (int i = 0; i < 500 && pids.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pids = CurlPids();
        }
        return pids;
    }

    std::string MediaPath(const std::string& name) const { return folder_.Path("data/media/" + name); }
    std::vector<std::string> MediaFolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path("data/media")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    boost::json::object Json(const HttpReply& reply) {
        auto object = ParseJsonObject(reply.body);
        EXPECT_TRUE(object.has_value()) << reply.body;
        return object.value_or(boost::json::object());
    }
    static std::string Quoted(const std::string& text) { return JsonQuote(text); }

    FakeWebServer web_;
};

/*
 * Checks the helpers that turn requested names, addresses, query strings, leading bytes, Range
 * headers and curl output into decisions about media. Most tests walk a table of inputs and exact
 * answers and print the input when a row fails. They work on values in memory and share nothing,
 * so a row can be added without touching the others.
 */
#include "common/url_codec.h"
#include "media/audio_serving.h"
#include "media/curl_tool.h"
#include "media/local_library.h"
#include "media/media_names.h"
#include "media/media_request.h"
#include "platform/file_io.h"
#include "tests/support/id3v1_tag.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <regex>

using namespace std::string_literals;

TEST(SafeMediaFileName, KeepsOnlyPlainNamesWithAnAudioExtension) {
    // The name is what follows the last slash or backslash, so "rec_Hits 24/7_..." keeps just the
    // part from 7 on. Spaces become underscores, brackets and non-ASCII letters are dropped, and
    // runs such as ".." shrink to one underscore. An ending that is not an audio type is replaced
    // by the default, or by .mp3 when the default is not one either.
    const struct {
        // A std::string, so that the rows with the s suffix keep their zero byte; a plain char
        // pointer would end there.
        std::string requested;
        const char* defaultExtension;
        const char* expected;
    } cases[] = {
        {"My Song (Live).MP3", ".mp3", "My_Song_Live.mp3"},
        {"a..b.mp3", ".mp3", "a_b.mp3"},
        {"song.txt", "wav", "song.wav"},
        {"song.txt", "txt", "song.mp3"},
        {" track.ogg ", ".mp3", "track.ogg"},
        {"Café Müller.FLAC", "", "Caf_Mller.flac"},
        {"Radio 1.FM_20250131_140509", "mp3", "Radio_1.mp3"},
        {"rec_Hits 24/7_20250131_140509", "mp3", "7_20250131_140509.mp3"},
        // Whatever a request tries, the name stays inside the folder it is joined to.
        {"..\\..\\evil.exe", ".mp3", "evil.mp3"},
        {"../../secret.txt", ".mp3", "secret.mp3"},
        {"/etc/passwd", ".mp3", "passwd.mp3"},
        {"C:\\Windows\\system.ini", ".mp3", "system.mp3"},
        {"x:..", "m4a", "_.m4a"},
        {"a\0b/../c.mp3"s, ".mp3", "c.mp3"},
        {"nul\0byte.mp3"s, ".mp3", "nulbyte.mp3"},
        {"-o --url .wav", ".mp3", "-o_--url_.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media::SafeMediaFileName(c.requested, c.defaultExtension), c.expected) << c.requested;

    const std::string longStem(100, 'k');
    // The stem is cut to 84 characters and the extension is added after the cut, so a long name
    // does not lose it.
    EXPECT_EQ(media::SafeMediaFileName(longStem + ".mp3", ".mp3"), std::string(84, 'k') + ".mp3");
    // A name with nothing usable left becomes "media_" and at least ten digits. The exact digits
    // vary, hence a pattern in place of fixed text.
    const std::regex timestamped("media_[0-9]{10,}\\.(mp3|opus)");
    for (const std::string empty : {"", "   ", "(!!)", "/", ".opus"}) {
        // ".opus" is given no default, so the .opus in the result has to come from the request
        // itself.
        const std::string name = media::SafeMediaFileName(empty, empty == ".opus" ? "" : ".mp3");
        EXPECT_TRUE(std::regex_match(name, timestamped)) << empty << " -> " << name;
    }
}

TEST(IsWebUrl, AcceptsOnlyWebAddressesWithoutLineBreaks) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"https://radio.example/live", true},     {"  HTTP://RADIO.EXAMPLE/  ", true},
        {"http://", true},                        {"ftp://files.example/a.mp3", false},
        {"file:///etc/passwd", false},            {"-o/etc/x http://a", false},
        {"https://a.example/\nHost: b", false},   {"https://a.example/\r", false},
        {"javascript:alert(1)", false},           {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(media::IsWebUrl(c.text), c.accepted) << c.text;
}

TEST(MediaQuery, DecodesLikeThePlayerButTrimsTheWholeQuery) {
    // A percent sign without two hex digits after it stays as written, also when the text ends too
    // early.
    EXPECT_EQ(media::UrlDecode("a%2Fb+c%zz"), "a/b c%zz");
    EXPECT_EQ(media::UrlDecode("100%4"), "100%4");
    EXPECT_EQ(media::UrlDecode("%e2%82%AC"), "\xE2\x82\xAC");
    // Names match without regard to case, and the first match wins.
    EXPECT_EQ(media::QueryParam("URL=one&url=two", "url"), "one");
    // A name without an equals sign is no match, so the search goes on to the next one.
    EXPECT_EQ(media::QueryParam("url&url=two", "url"), "two");
    // Names are decoded before comparison: %55rl becomes "Url".
    EXPECT_EQ(media::QueryParam("=x&%55rl=y", "url"), "y");
    EXPECT_EQ(media::QueryParam("  ", "url"), "");
    // The one difference: a trailing space belongs to the value for the player, not for media.
    EXPECT_EQ(media::QueryParam("url=a ", "url"), "a");
    EXPECT_EQ(QueryParam("url=a ", "url"), "a ");
}

TEST(SniffImageType, TellsImagesByTheirLeadingBytes) {
    // Filler that makes the samples long enough: the 11-byte row carries a full PNG signature and
    // is still refused.
    const std::string pad(16, 'x');
    // RIFF alone decides nothing, since WebP and WAV both start with it; the letters from byte 8
    // on do. An XML declaration likewise counts as an image only when an svg element follows.
    const struct {
        std::string bytes;
        const char* type;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n" + pad, "image/png"},
        {"\x89PNG\r\n\x1a\n\0\0\0"s, ""},  // 11 bytes
        {"\xFF\xD8\xFF\xE0" + pad, "image/jpeg"},
        {"GIF89a" + pad, "image/gif"},
        {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"RIFF\x10\0\0\0WAVEfmt "s, ""},
        {"\0\0\1\0\1\0"s + pad, "image/x-icon"},
        {"\0\0\2\0\1\0"s + pad, "image/x-icon"},
        {"BM" + pad, "image/bmp"},
        {"  \n\t<SVG xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
        {"<?xml version='1.0'?><!-- art --><svg/>", "image/svg+xml"},
        {"<?xml version='1.0'?><rss></rss>", ""},
        {"<!doctype html><html><body>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(media::SniffImageType(c.bytes), c.type) << c.bytes;
}

TEST(LooksLikeAudio, TellsSoundFormatsByTheirLeadingBytes) {
    const std::string pad(16, '\0');
    // In an MPEG header the third byte holds the bitrate index in its top four bits and the sample
    // rate index in the next two: 0x90 gives 9 and 0, 0xF0 gives the forbidden 15, and 0x9C gives
    // 9 and the forbidden 3. JPEG's 0xD8 fails earlier, as its top three bits are not all set.
    const struct {
        // Zero bytes inside the samples need the s suffix to survive. The "ftyp" row is split
        // after \x20 because the f would otherwise be read as a hex digit.
        std::string bytes;
        bool audio;
    } cases[] = {
        {"ID3\4\0\0"s + pad, true},
        {"\xFF\xFB\x90\x00"s + pad, true},   // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
        {"\xFF\xF3\x48\xC4"s + pad, true},   // MPEG-2 Layer III
        {"\xFF\xF1\x50\x80"s + pad, true},   // AAC in ADTS
        {"ADIF"s + pad, true},
        {"RIFF\x10\0\0\0WAVEfmt "s, true},
        {"OggS\0\2"s + pad, true},
        {"fLaC\0\0\0\x22"s + pad, true},
        {"\0\0\0\x20" "ftypM4A "s + pad, true},
        {"\x1A\x45\xDF\xA3"s + pad, true},  // WebM
        {"\xFF\xD8\xFF\xE0"s + pad, false},  // JPEG shares the first byte
        {"\xFF\xFB\xF0\x00"s + pad, false},  // bitrate index 15 is not allowed
        {"\xFF\xFB\x9C\x00"s + pad, false},  // nor sample rate index 3
        {"\xFF\xEB\x90\x00"s + pad, false},  // nor MPEG version "reserved"
        {"RIFF\x10\0\0\0WEBPVP8 "s, false},
        {"#!/bin/sh\necho hi\n", false},
        {"<html><body>", false},
        {"id3 in lower case", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(media::LooksLikeAudio(c.bytes), c.audio) << c.bytes;
}

TEST(NumberedMediaFileName, AddsTheNumberWithinTheLongestSafeName) {
    // Number 1 stands for the first file of that name, which gets no suffix.
    EXPECT_EQ(media::NumberedMediaFileName("song.mp3", 1), "song.mp3");
    EXPECT_EQ(media::NumberedMediaFileName("song.mp3", 2), "song_2.mp3");
    EXPECT_EQ(media::NumberedMediaFileName("song.mp3", 1000), "song_1000.mp3");
    const std::string longest(media::kMaxMediaStemLength, 'a');
    // The suffix "_12" takes three characters, so the stem gives up three, 84 - 3 = 81, and the
    // total stays within the limit.
    EXPECT_EQ(media::NumberedMediaFileName(longest + ".flac", 12), std::string(81, 'a') + "_12.flac");
}

TEST(AudioMimeType, FollowsTheExtension) {
    // Case is ignored and an unknown ending falls back to audio/mpeg. In "/m.ogg/noext" the dot
    // belongs to the folder, so it must not count as an extension.
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/m/a.MP3", "audio/mpeg"}, {"a.m4a", "audio/mp4"},  {"a.mp4", "audio/mp4"},   {"a.ogg", "audio/ogg"},
        {"a.opus", "audio/opus"},   {"a.wav", "audio/wav"},  {"a.flac", "audio/flac"}, {"a.aac", "audio/aac"},
        {"a.weba", "audio/webm"},   {"a.webm", "audio/webm"}, {"a.txt", "audio/mpeg"},  {"/m.ogg/noext", "audio/mpeg"},
    };
    for (const auto& c : cases) EXPECT_EQ(media::AudioMimeType(c.path), c.type) << c.path;
}

TEST(ResolveByteRange, FollowsTheRangeRulesForATenThousandByteFile) {
    using Kind = media::ByteRange::Kind;
    // Both ends are inclusive. "-500" asks for the last 500 bytes, 9500 to 9999, and an end past
    // the file is pulled back to 9999. Of several ranges just the first is served. An unreadable
    // start counts as 0 and an unreadable end as open, while an unreadable or zero suffix length
    // cannot be satisfied.
    const struct {
        const char* header;
        Kind kind;
        uint64_t start;
        uint64_t end;
    } cases[] = {
        {"bytes=0-", Kind::Partial, 0, 9999},
        {"bytes=100-199", Kind::Partial, 100, 199},
        {"bytes=9990-20000", Kind::Partial, 9990, 9999},
        {"bytes=-500", Kind::Partial, 9500, 9999},
        {"bytes=-20000", Kind::Partial, 0, 9999},
        {"bytes=0-99,200-299", Kind::Partial, 0, 99},
        {"BYTES= 0-9 ", Kind::Partial, 0, 9},
        {"bytes=abc-", Kind::Partial, 0, 9999},
        {"bytes=5-x", Kind::Partial, 5, 9999},
        {"bytes=7", Kind::Partial, 0, 9999},
        {"bytes=-0", Kind::Unsatisfiable, 0, 0},
        {"bytes=-abc", Kind::Unsatisfiable, 0, 0},
        {"bytes=--9223372036854775808", Kind::Unsatisfiable, 0, 0},
        {"bytes=500-100", Kind::Unsatisfiable, 0, 0},
        {"bytes=10000-", Kind::Unsatisfiable, 0, 0},
        {"items=0-5", Kind::Whole, 0, 0},
        {"", Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        const media::ByteRange range = media::ResolveByteRange(c.header, 10000);
        EXPECT_EQ(range.kind, c.kind) << c.header;
        // The zeros in the other rows are fillers and are not compared.
        if (c.kind == Kind::Partial) {
            EXPECT_EQ(range.start, c.start) << c.header;
            EXPECT_EQ(range.end, c.end) << c.header;
        }
    }
    const media::ByteRange capped = media::ResolveByteRange("bytes=0-", 5 * 1024 * 1024);
    // One answer carries at most 2 MiB, 2,097,152 bytes; counting from 0, the last one is
    // 2,097,151.
    EXPECT_EQ(capped.end, 2097151u);
    const media::ByteRange late = media::ResolveByteRange("bytes=3000000-", 5 * 1024 * 1024);
    // From 3,000,000 there are 2,242,880 bytes left, more than the cap, so the range ends at
    // 5,097,151. The +1 is there because the end is inclusive.
    EXPECT_EQ(late.end - late.start + 1, media::kMaxRangeBytes);
    // An empty file has no byte a range could name, so the header is ignored and no error results.
    EXPECT_EQ(media::ResolveByteRange("bytes=0-5", 0).kind, Kind::Whole);
}

TEST(SplitCompletionMarker, SeparatesTheBodyFromTheStatus) {
    // The line break before the marker belongs to the marker and is removed with it. In the second
    // case the body ends in two, and one stays.
    media::CurlCapture answer = media::SplitCompletionMarker("<rss/>\n__ORV_CODE__:404");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "<rss/>");
    // A body that itself contains the marker: the last one is curl's.
    answer = media::SplitCompletionMarker("a __ORV_CODE__:500 b\n\n__ORV_CODE__:200");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "a __ORV_CODE__:500 b\n");
    // curl reports 000 when it received no response, which becomes status 0.
    answer = media::SplitCompletionMarker("\n__ORV_CODE__:000");
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.body, "");
    answer = media::SplitCompletionMarker("no marker");
    // Without a marker the whole text is the body and the status counts as 200; a marker with no
    // number after it gives 0.
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "no marker");
    EXPECT_EQ(media::SplitCompletionMarker("x\n__ORV_CODE__:abc").status, 0);
}


#include "media/track_tags.h"

#include "common/text.h"
#include "media/media_names.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/tdebuglistener.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace media {

namespace {

// Pictures larger than this are not served (a damaged block may claim gigabytes).
constexpr unsigned kMaxPictureBytes = 16u << 20;

// UTF-8, control characters dropped, trimmed.
std::string Utf8(const TagLib::String& text) {
    std::string printable;
    for (const char c : text.to8Bit(true))
        if (static_cast<unsigned char>(c) >= 32) printable.push_back(c);
    return Trim(printable);
}

std::string FromBytes(const TagLib::ByteVector& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxPictureBytes) return {};
    return std::string(bytes.data(), bytes.size());
}

std::string FirstId3v2Picture(TagLib::ID3v2::Tag* tag) {
    if (!tag) return {};
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
            if (std::string bytes = FromBytes(picture->picture()); !bytes.empty()) return bytes;
    return {};
}

std::string FirstPicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    for (const TagLib::FLAC::Picture* picture : pictures)
        if (std::string bytes = FromBytes(picture->data()); !bytes.empty()) return bytes;
    return {};
}

std::string FirstXiphPicture(TagLib::Ogg::XiphComment* comment) {
    return comment ? FirstPicture(comment->pictureList()) : std::string();
}

std::string FirstMp4Picture(TagLib::MP4::Tag* tag) {
    if (!tag || !tag->contains("covr")) return {};
    for (const TagLib::MP4::CoverArt& cover : tag->item("covr").toCoverArtList())
        if (std::string bytes = FromBytes(cover.data()); !bytes.empty()) return bytes;
    return {};
}

std::string PictureOf(TagLib::File* file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) return FirstId3v2Picture(mpeg->ID3v2Tag());
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        std::string bytes = FirstPicture(flac->pictureList());
        return bytes.empty() ? FirstXiphPicture(flac->xiphComment()) : bytes;
    }
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return FirstId3v2Picture(wav->ID3v2Tag());
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) return FirstMp4Picture(mp4->tag());
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) return FirstXiphPicture(vorbis->tag());
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) return FirstXiphPicture(opus->tag());
    return {};
}

// The first value of a property in TagLib's common names, which every format
// maps its own onto (ID3v2 TPOS and TPE2, Vorbis DISCNUMBER and ALBUMARTIST,
// MP4 disk and aART).
std::string FirstProperty(const TagLib::PropertyMap& properties, const char* name) {
    const auto found = properties.find(name);
    return found == properties.end() || found->second.isEmpty() ? std::string() : Utf8(found->second.front());
}

// "2/3" and "2" are disc 2; anything else is no disc number.
int DiscNumber(const std::string& text) {
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && number > 0 ? std::min(number, 1000) : 0;
}

// TagLib reports damaged files on the standard error stream; the scan
// treats them as untagged and says nothing.
class SilentListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

void SilenceTagLib() {
    static SilentListener listener;
    static const bool silenced = (TagLib::setDebugListener(&listener), true);
    (void)silenced;
}

// Opens only the kinds of file the scan lists, so a mislabelled file is read
// by the reader its name promises and fails there quietly.
std::unique_ptr<TagLib::FileRef> OpenTagged(const std::string& path) {
    if (!IsAudioExtension(LowerExtension(path))) return nullptr;
    SilenceTagLib();
    auto file = std::make_unique<TagLib::FileRef>(path.c_str(), true, TagLib::AudioProperties::Average);
    if (file->isNull()) return nullptr;
    return file;
}

}  // namespace

TrackTags ReadTrackTags(const std::string& path) {
    TrackTags tags;
    try {
        const auto file = OpenTagged(path);
        if (!file) return tags;
        if (const TagLib::Tag* tag = file->tag()) {
            tags.title = Utf8(tag->title());
            tags.artist = Utf8(tag->artist());
            tags.album = Utf8(tag->album());
            tags.genre = Utf8(tag->genre());
            tags.trackNumber = static_cast<int>(std::min(tag->track(), 100000u));
            tags.year = static_cast<int>(std::min(tag->year(), 100000u));
        }
        const TagLib::PropertyMap properties = file->file()->properties();
        tags.albumArtist = FirstProperty(properties, "ALBUMARTIST");
        tags.discNumber = DiscNumber(FirstProperty(properties, "DISCNUMBER"));
        if (const TagLib::AudioProperties* audio = file->audioProperties()) {
            const int milliseconds = audio->lengthInMilliseconds();
            if (milliseconds > 0) tags.durationSeconds = std::round(milliseconds / 10.0) / 100.0;
        }
        tags.hasArtwork = !SniffImageType(PictureOf(file->file())).empty();
    } catch (...) {
        return TrackTags{};
    }
    return tags;
}

std::optional<std::string> ReadEmbeddedPicture(const std::string& path) {
    try {
        const auto file = OpenTagged(path);
        if (!file) return std::nullopt;
        std::string bytes = PictureOf(file->file());
        if (bytes.empty()) return std::nullopt;
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace media

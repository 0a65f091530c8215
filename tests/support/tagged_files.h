#pragma once

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/xiphcomment.h>

#include <string>

// Small music files built by hand and tagged through TagLib's writing API.
namespace tagged {

// The start of a PNG file: enough for the type to be recognised.
inline std::string PngBytes() { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\x11'); }

// `count` MPEG-1 Layer III frames at 128 kbit/s and 44.1 kHz (1152 samples each).
inline std::string MpegFrames(int count) {
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x00';
    std::string frames;
    for (int i = 0; i < count; ++i) frames += frame;
    return frames;
}

// A FLAC stream of three seconds of 44.1 kHz stereo: the marker and its stream information only.
inline std::string FlacStream() {
    std::string info = "fLaC";
    info += std::string("\x80\x00\x00\x22", 4);             // last block, stream information, 34 bytes
    info += std::string("\x10\x00\x10\x00", 4);             // block sizes 4096
    info += std::string(6, '\0');                           // frame sizes unknown
    // 44100 Hz (20 bits), 2 channels (3 bits, minus one), 16 bits (5 bits, minus one), 132300 samples (36 bits).
    info += std::string("\x0A\xC4\x42\xF0\x00\x02\x04\xCC", 8);
    info += std::string(16, '\0');                          // no signature
    return info;
}

struct Fields {
    std::string title;
    std::string artist;
    std::string album;
    bool cover = false;
    unsigned trackNumber = 7;
};

// Writes an ID3v2 tag of `version` (3 or 4) with text in `encoding`.
inline void TagMp3(const std::string& path, const Fields& fields, int version, TagLib::String::Type encoding) {
    TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(encoding);
    TagLib::MPEG::File file(path.c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setTitle(TagLib::String(fields.title, TagLib::String::UTF8));
    tag->setArtist(TagLib::String(fields.artist, TagLib::String::UTF8));
    tag->setAlbum(TagLib::String(fields.album, TagLib::String::UTF8));
    tag->setTrack(fields.trackNumber);
    tag->setYear(2021);
    tag->setGenre("Jazz");
    if (fields.cover) {
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setMimeType("image/png");
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        const std::string png = PngBytes();
        picture->setPicture(TagLib::ByteVector(png.data(), static_cast<unsigned>(png.size())));
        tag->addFrame(picture);
    }
    file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
              version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
    TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::Latin1);
}

// Writes Vorbis comments and, when asked, a picture block.
inline void TagFlac(const std::string& path, const Fields& fields) {
    TagLib::FLAC::File file(path.c_str());
    TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
    comment->setTitle(TagLib::String(fields.title, TagLib::String::UTF8));
    comment->setArtist(TagLib::String(fields.artist, TagLib::String::UTF8));
    comment->setAlbum(TagLib::String(fields.album, TagLib::String::UTF8));
    if (fields.cover) {
        auto* picture = new TagLib::FLAC::Picture;
        picture->setMimeType("image/png");
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        const std::string png = PngBytes();
        picture->setData(TagLib::ByteVector(png.data(), static_cast<unsigned>(png.size())));
        file.addPicture(picture);
    }
    file.save();
}

}  // namespace tagged

#pragma once

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <string>
#include <vector>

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

inline std::string BigEndian(uint64_t value, int bytes) {
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
    return out;
}

inline std::string LittleEndian(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

// The checksum of an Ogg page: CRC-32 with polynomial 0x04C11DB7, unreflected, starting at 0.
inline uint32_t OggChecksum(const std::string& page) {
    uint32_t crc = 0;
    for (const char byte : page) {
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// One Ogg page of stream 1 holding whole packets (each under 255 bytes).
inline std::string OggPage(const std::vector<std::string>& packets, uint8_t flags, uint64_t granule, uint32_t sequence) {
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>(flags);
    page += LittleEndian(granule, 8) + LittleEndian(1, 4) + LittleEndian(sequence, 4) + std::string(4, '\0');
    page += static_cast<char>(packets.size());
    for (const std::string& packet : packets) page += static_cast<char>(packet.size());
    for (const std::string& packet : packets) page += packet;
    const std::string checksum = LittleEndian(OggChecksum(page), 4);
    page.replace(22, 4, checksum);
    return page;
}

// An Ogg Vorbis stream of three seconds of 44.1 kHz stereo: its three headers and
// a last page whose position gives the length; the audio itself is left out.
inline std::string OggVorbisStream() {
    const std::string identification = "\x01vorbis" + LittleEndian(0, 4) + '\x02' + LittleEndian(44100, 4) +
                                       LittleEndian(0, 4) + LittleEndian(128000, 4) + LittleEndian(0, 4) + "\xB8\x01";
    const std::string comments = "\x03vorbis" + LittleEndian(0, 4) + LittleEndian(0, 4) + '\x01';
    const std::string setup = "\x05vorbis" + std::string(16, '\0');
    return OggPage({identification}, 0x02, 0, 0) + OggPage({comments, setup}, 0x00, 0, 1) +
           OggPage({std::string(200, '\x55')}, 0x04, 3 * 44100, 2);
}

inline std::string Box(const std::string& type, const std::string& payload) {
    return BigEndian(8 + payload.size(), 4) + type + payload;
}

// An M4A file of three seconds of 44.1 kHz stereo AAC: the boxes that describe
// the sound track and a few bytes of media data.
inline std::string M4aFile() {
    const std::string ftyp = Box("ftyp", "M4A " + BigEndian(0, 4) + "M4A mp42isom");
    const std::string mvhd = Box("mvhd", std::string(4 + 8, '\0') + BigEndian(1000, 4) + BigEndian(3000, 4) +
                                             BigEndian(0x00010000, 4) + BigEndian(0x0100, 2) + std::string(10, '\0') +
                                             std::string(36, '\0') + std::string(24, '\0') + BigEndian(2, 4));
    const std::string mdhd = Box("mdhd", std::string(4 + 8, '\0') + BigEndian(44100, 4) + BigEndian(3 * 44100, 4) +
                                             BigEndian(0x55C4, 2) + BigEndian(0, 2));
    const std::string hdlr = Box("hdlr", std::string(8, '\0') + "soun" + std::string(12, '\0') + "Sound" + '\0');
    const std::string mp4a = Box("mp4a", std::string(6, '\0') + BigEndian(1, 2) + std::string(8, '\0') +
                                             BigEndian(2, 2) + BigEndian(16, 2) + std::string(4, '\0') +
                                             BigEndian(44100u << 16, 4));
    const std::string stsd = Box("stsd", BigEndian(0, 4) + BigEndian(1, 4) + mp4a);
    const std::string trak = Box("trak", Box("mdia", mdhd + hdlr + Box("minf", Box("stbl", stsd))));
    return ftyp + Box("moov", mvhd + trak) + Box("mdat", std::string(64, '\x21'));
}

struct Fields {
    std::string title;
    std::string artist;
    std::string album;
    bool cover = false;
    unsigned trackNumber = 7;
    std::string albumArtist = {};  // written only when set
    unsigned disc = 0;        // written as "disc/discs" only when set
    unsigned discs = 2;
};

inline TagLib::String Utf8Text(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

inline std::string DiscText(const Fields& fields) {
    return std::to_string(fields.disc) + "/" + std::to_string(fields.discs);
}

// Album artist and disc in the ID3v2 frames other players write: TPE2 and TPOS.
inline void AddId3v2AlbumFrames(TagLib::ID3v2::Tag* tag, const Fields& fields) {
    const auto add = [tag](const char* id, const std::string& text) {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        frame->setText(Utf8Text(text));
        tag->addFrame(frame);
    };
    if (!fields.albumArtist.empty()) add("TPE2", fields.albumArtist);
    if (fields.disc > 0) add("TPOS", DiscText(fields));
}

// Album artist and disc as Vorbis comments: ALBUMARTIST and DISCNUMBER.
inline void AddXiphAlbumFields(TagLib::Ogg::XiphComment* comment, const Fields& fields) {
    if (!fields.albumArtist.empty()) comment->addField("ALBUMARTIST", Utf8Text(fields.albumArtist));
    if (fields.disc > 0) comment->addField("DISCNUMBER", DiscText(fields));
}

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
    AddId3v2AlbumFrames(tag, fields);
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
    comment->setTrack(fields.trackNumber);
    AddXiphAlbumFields(comment, fields);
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

// Writes Vorbis comments into an Ogg Vorbis file, with a picture when asked.
inline void TagOggVorbis(const std::string& path, const Fields& fields) {
    TagLib::Ogg::Vorbis::File file(path.c_str());
    TagLib::Ogg::XiphComment* comment = file.tag();
    comment->setTitle(TagLib::String(fields.title, TagLib::String::UTF8));
    comment->setArtist(TagLib::String(fields.artist, TagLib::String::UTF8));
    comment->setAlbum(TagLib::String(fields.album, TagLib::String::UTF8));
    comment->setTrack(fields.trackNumber);
    comment->setYear(2021);
    AddXiphAlbumFields(comment, fields);
    if (fields.cover) {
        auto* picture = new TagLib::FLAC::Picture;
        picture->setMimeType("image/png");
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        const std::string png = PngBytes();
        picture->setData(TagLib::ByteVector(png.data(), static_cast<unsigned>(png.size())));
        comment->addPicture(picture);
    }
    file.save();
}

// Writes MP4 atoms into an M4A file, with cover art when asked.
inline void TagM4a(const std::string& path, const Fields& fields) {
    TagLib::MP4::File file(path.c_str());
    TagLib::MP4::Tag* tag = file.tag();
    tag->setTitle(TagLib::String(fields.title, TagLib::String::UTF8));
    tag->setArtist(TagLib::String(fields.artist, TagLib::String::UTF8));
    tag->setAlbum(TagLib::String(fields.album, TagLib::String::UTF8));
    tag->setTrack(fields.trackNumber);
    tag->setYear(2021);
    // Album artist and disc as the atoms iTunes writes: aART and disk.
    if (!fields.albumArtist.empty()) tag->setItem("aART", TagLib::StringList(Utf8Text(fields.albumArtist)));
    if (fields.disc > 0) tag->setItem("disk", TagLib::MP4::Item(static_cast<int>(fields.disc), static_cast<int>(fields.discs)));
    if (fields.cover) {
        const std::string png = PngBytes();
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG,
                                            TagLib::ByteVector(png.data(), static_cast<unsigned>(png.size()))));
        tag->setItem("covr", covers);
    }
    file.save();
}

}  // namespace tagged

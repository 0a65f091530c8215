/*
 * Shrinks a cover picture with libgd until it fits a square of the asked size. FitCover takes the
 * bytes from the response's file or body, and ScaledPicture decodes, resamples and encodes them
 * again. The response is changed only once a complete new picture exists.
 */
#include "subsonic/cover_sizing.h"

#include "common/text.h"

#include <gd.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace subsonic {

namespace {

struct ImageFree {
    void operator()(gdImage* image) const { gdImageDestroy(image); }
};
using Image = std::unique_ptr<gdImage, ImageFree>;

constexpr int kJpegQuality = 85;
// Limits what is read into memory and what is decoded, and keeps the length within the int that
// Decode casts it to.
constexpr size_t kLargestPicture = 32 * 1024 * 1024;

bool IsPng(std::string_view bytes) { return bytes.size() > 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n"; }

// The first bytes decide the format, not a stated content type; an unknown format gives a null
// image.
Image Decode(std::string_view bytes) {
    void* data = const_cast<char*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    if (IsPng(bytes)) return Image(gdImageCreateFromPngPtr(size, data));
    if (StartsWith(bytes, "\xff\xd8")) return Image(gdImageCreateFromJpegPtr(size, data));
    if (StartsWith(bytes, "GIF8")) return Image(gdImageCreateFromGifPtr(size, data));
    if (bytes.size() > 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
        return Image(gdImageCreateFromWebpPtr(size, data));
    return nullptr;
}

std::optional<std::string> ReadFileSource(const web::FileSource& file) {
    if (file.Length() > kLargestPicture) return std::nullopt;
    std::string bytes(file.Length(), '\0');
    size_t done = 0;
    // pread may return fewer bytes than asked for, so the loop goes on from done. An error or an
    // early end of the file gives nothing rather than a cut picture.
    while (done < bytes.size()) {
        const ssize_t got = ::pread(file.Descriptor(), bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(file.Offset() + done));
        if (got <= 0) return std::nullopt;
        done += static_cast<size_t>(got);
    }
    return bytes;
}

}  // namespace

std::optional<std::string> ScaledPicture(std::string_view bytes, int size, std::string& contentType) {
    if (size <= 0 || bytes.empty() || bytes.size() > kLargestPicture) return std::nullopt;
    const Image source = Decode(bytes);
    if (!source) return std::nullopt;
    const int width = gdImageSX(source.get()), height = gdImageSY(source.get());
    if (width <= size && height <= size) return std::nullopt;
    // The longer side sets the scale: 1000x600 at size 300 gives 0.3 and so 300x180. Adding 0.5
    // rounds to the nearest pixel, and the minimum of 1 keeps a thin picture from losing a side
    // (3000x2 would get height 0).
    const double scale = static_cast<double>(size) / std::max(width, height);
    const int newWidth = std::max(1, static_cast<int>(width * scale + 0.5));
    const int newHeight = std::max(1, static_cast<int>(height * scale + 0.5));
    const Image scaled(gdImageCreateTrueColor(newWidth, newHeight));
    if (!scaled) return std::nullopt;
    const bool png = IsPng(bytes);
    if (png) {
        // With blending off, the alpha values are copied as they are instead of being mixed into
        // the new canvas; the next call has them written to the PNG.
        gdImageAlphaBlending(scaled.get(), 0);
        gdImageSaveAlpha(scaled.get(), 1);
    }
    gdImageCopyResampled(scaled.get(), source.get(), 0, 0, 0, 0, newWidth, newHeight, width, height);
    int length = 0;
    void* encoded = png ? gdImagePngPtr(scaled.get(), &length) : gdImageJpegPtr(scaled.get(), &length, kJpegQuality);
    if (!encoded || length <= 0) return std::nullopt;
    std::string out(static_cast<const char*>(encoded), static_cast<size_t>(length));
    gdFree(encoded);
    contentType = png ? "image/png" : "image/jpeg";
    return out;
}

void FitCover(web::Response& response, int size) {
    std::optional<std::string> bytes;
    if (response.file) bytes = ReadFileSource(*response.file);
    else bytes = response.body;
    if (!bytes) return;
    std::string contentType;
    auto scaled = ScaledPicture(*bytes, size, contentType);
    if (!scaled) return;
    // The file is dropped so that the new body is what the response carries.
    response.file.reset();
    response.body = std::move(*scaled);
    response.SetHeader("Content-Type", contentType);
}

}  // namespace subsonic

/*
 * Picks the response coding by scanning the Accept-Encoding text once per candidate, without
 * building a parsed list. ChooseContentCoding asks RatingOf about each offered coding, RatingOf
 * splits the header at commas and matches names, and QualityOf reads the weight from what follows
 * the first semicolon. Identity is rated last, as a rival to the best coding found.
 */
#include "lib/http/content_coding.h"

#include "common/text.h"

#include <charconv>
#include <optional>

namespace {

// How much the header wants a coding, from 0 (refused) to 1.
struct Rating {
    bool named = false;  // the coding itself appears, not only through "*"
    double quality = 0;
};

// "q=0.5" of one list element; a missing q means 1, a malformed one refuses.
double QualityOf(std::string_view parameters) {
    // Parameters other than q are passed over: "level=1;q=0.5" gives 0.5 on the second turn.
    while (!parameters.empty()) {
        const size_t semicolon = parameters.find(';');
        const std::string_view parameter = TrimView(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        const size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || !EqualsIgnoreCase(TrimView(parameter.substr(0, equals)), "q"))
            continue;
        const std::string_view text = TrimView(parameter.substr(equals + 1));
        double value = -1;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
        // The number must use up the whole text, so "0.5x" counts as malformed; the range test
        // below also turns "nan" into 0.
        const bool whole = parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
        return whole && value >= 0 && value <= 1 ? value : 0;
    }
    return 1;
}

bool NamesCoding(std::string_view token, ContentCoding coding) {
    switch (coding) {
        case ContentCoding::Brotli: return EqualsIgnoreCase(token, "br");
        case ContentCoding::Gzip: return EqualsIgnoreCase(token, "gzip") || EqualsIgnoreCase(token, "x-gzip");
        case ContentCoding::Identity: return EqualsIgnoreCase(token, "identity");
    }
    return false;
}

// The coding's own element wins over "*", whatever their order.
Rating RatingOf(std::string_view header, ContentCoding coding) {
    // Kept apart until the end of the header; a repeated element overwrites the earlier one.
    std::optional<double> named, wildcard;
    while (!header.empty()) {
        const size_t comma = header.find(',');
        const std::string_view element = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const size_t semicolon = element.find(';');
        const std::string_view token = TrimView(element.substr(0, semicolon));
        const std::string_view parameters =
            semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1);
        if (NamesCoding(token, coding))
            named = QualityOf(parameters);
        else if (token == "*")
            wildcard = QualityOf(parameters);
    }
    // For "gzip;q=0, *" gzip rates 0, although "*" alone would give it 1.
    if (named) return {true, *named};
    return {false, wildcard.value_or(0)};
}

}  // namespace

std::string_view ContentCodingName(ContentCoding coding) {
    switch (coding) {
        case ContentCoding::Brotli: return "br";
        case ContentCoding::Gzip: return "gzip";
        case ContentCoding::Identity: break;
    }
    return "identity";
}

ContentCoding ChooseContentCoding(std::string_view acceptEncoding, std::span<const ContentCoding> offered) {
    ContentCoding best = ContentCoding::Identity;
    double bestQuality = 0;
    for (const ContentCoding coding : offered) {
        if (coding == ContentCoding::Identity) continue;
        const double quality = RatingOf(acceptEncoding, coding).quality;
        // Strictly greater, so a quality of 0 cannot replace the initial Identity.
        if (quality > bestQuality) {
            best = coding;
            bestQuality = quality;
        }
    }
    // Identity is always acceptable; it only competes when the header rates it by name.
    const Rating identity = RatingOf(acceptEncoding, ContentCoding::Identity);
    // With gzip offered, "gzip;q=0.5, identity;q=0.8" gives Identity, while equal ratings keep
    // gzip.
    if (identity.named && identity.quality > bestQuality) return ContentCoding::Identity;
    return best;
}

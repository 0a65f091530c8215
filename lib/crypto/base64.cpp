#include "lib/crypto/base64.h"

#include "common/base64.h"
#include "common/text.h"

#include <openssl/evp.h>

std::string Base64Encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    std::string_view symbols = TrimView(text);
    if (const size_t padding = symbols.find('='); padding != std::string_view::npos)
        symbols = symbols.substr(0, padding);
    return Base64DecodeLenient(symbols);
}

#include "service/RequestSignature.h"

#include "service/Md5.h"

#include <algorithm>

std::string SignRequest(const std::string& key, std::initializer_list<std::string_view> items)
{
    Md5 md5;
    auto feed = [&md5](std::string_view bytes) {
        // Md5 counts in unsigned: feed a large item in pieces.
        while (!bytes.empty()) {
            std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
            md5.Update(bytes.data(), static_cast<unsigned>(piece));
            bytes.remove_prefix(piece);
        }
    };
    feed(key);
    for (std::string_view item : items)
        feed(item);
    feed(key);
    return md5.HexDigest();
}

#include "service/RequestSignature.h"

#include "service/Md5.h"

std::string SignRequest(const std::string& key, std::initializer_list<std::string_view> items)
{
    Md5 md5;
    md5.Update(key);
    for (std::string_view item : items)
        md5.Update(item);
    md5.Update(key);
    return md5.HexDigest();
}

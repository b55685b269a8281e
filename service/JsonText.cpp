#include "service/JsonText.h"

#include <json/reader.h>

#include <exception>
#include <memory>
#include <string>

bool ParseJsonText(const char* begin, std::size_t length, Json::Value& root)
{
    root = Json::Value();
    // jsoncpp throws when the nesting passes its limit.
    try {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["allowComments"] = false;
        builder["failIfExtra"] = true;
        builder["stackLimit"] = kMaxJsonDepth;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (begin && reader->parse(begin, begin + length, &root, &errors))
            return true;
    } catch (const std::exception&) {
    }
    root = Json::Value();
    return false;
}

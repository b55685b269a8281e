#include "label/JsonWrite.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <memory>

using vantik::StyledJson;

namespace {

Json::Value Parse(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// jsoncpp's own styled writer lays out ASCII text the way ours must; it differs
// only in how it escapes characters outside ASCII.
std::string LibraryStyled(const Json::Value& value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

TEST(JsonWrite, LaysOutLikeTheLibraryForAsciiText)
{
    const char* const cases[] = {
        "null",
        "0",
        "-2147483648",
        "18446744073709551615",
        "1.5",
        "2.0",
        "1e300",
        "true",
        "\"a\\\"b\\\\c\\n\\t/\"",
        "[]",
        "{}",
        "[1,2,3]",
        "[[],{}]",
        "[[1],2]",
        "{\"b\":1,\"a\":[1,2],\"c\":{\"d\":null,\"e\":[]}}",
        "[{\"x\":1},{\"y\":[{\"z\":2}]}]",
        // 25 elements: three characters each reach the margin.
        "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]",
        "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]",
        "[\"abcdefghijklmnopqrstuvwxyz\",\"abcdefghijklmnopqrstuvwxyz\",\"abcdefghij\"]",
        "[\"abcdefghijklmnopqrstuvwxyz\",\"abcdefghijklmnopqrstuvwxyz\",\"abcdefgh\"]",
        "{\"ret\":0,\"msg\":\"ok\",\"data\":[{\"index\":0,\"ret\":0,\"msg\":\"m\"}]}",
    };
    for (const char* text : cases) {
        const Json::Value value = Parse(text);
        EXPECT_EQ(StyledJson(value), LibraryStyled(value)) << text;
    }
}

TEST(JsonWrite, KeepsUtf8RawAndEscapesControlsInUpperCaseHex)
{
    Json::Value value(Json::objectValue);
    value["打印"] = "成功 \x1f\x7f";
    value["k"] = std::string("a\0b", 3);
    EXPECT_EQ(StyledJson(value),
              "{\n   \"k\" : \"a\\u0000b\",\n   \"打印\" : \"成功 \\u001F\x7f\"\n}\n");
}

}  // namespace

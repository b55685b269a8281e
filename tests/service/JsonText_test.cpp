#include "service/JsonText.h"

#include "support/MemoryUse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OutlineJsonText, MembersAreSpansOfTheText)
{
    struct Case {
        std::string m_strText;
        bool m_bOk;
        // "key=span/nodes" for each member, in order.
        std::vector<std::string> m_members;
    };
    const Case cases[] = {
        {R"({"a":1})", true, {"a=1/2"}},
        {" {\n\"id\" : \"L\\\"}\" ,\t\"x\":[1,{\"y\":null}] , \"o\":{} }\n", true,
         {"id=\"L\\\"}\"/2", "x=[1,{\"y\":null}]/6", "o={}/2"}},
        // A name given twice keeps its last value, as a parse does.
        {R"({"d":[1,2],"e":true,"d":"last"})", true, {"d=\"last\"/2", "e=true/2"}},
        {R"({"a":[1,],})", true, {"a=[1,]/3"}},
        {"null", true, {}},
        {"[1,2]", true, {}},
        {"\"text\"", true, {}},
        {"", false, {}},
        {"{", false, {}},
        {R"({"a":1} x)", false, {}},
        {R"({"a":01})", false, {}},
        {"{\"a\":\"raw\ttab\"}", false, {}},
        {std::string("{\"a\":1}\0", 8), false, {}},
        {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), true, {}},
        {std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_strText.substr(0, 40));
        // The members expected, and one that no text holds.
        JsonOutline outline;
        for (const std::string& member : c.m_members)
            outline.Keep(member.substr(0, member.find('=')));
        outline.Keep("absent");
        ASSERT_EQ(OutlineJsonText(c.m_strText, outline), c.m_bOk);
        std::vector<std::string> members;
        for (const auto& [key, span] : outline.m_members)
            if (const JsonSpan* kept = outline.Member(key))
                members.push_back(key + "=" + std::string(kept->m_text) + "/" + std::to_string(kept->m_nNodes));
        EXPECT_EQ(members, c.m_members);
        if (c.m_bOk) {
            EXPECT_EQ(outline.m_root.m_text.front(), c.m_strText[c.m_strText.find_first_not_of(" \n")]);
        }
    }
}

TEST(OutlineJsonText, MembersNoOneAsksForAreCheckedNotKept)
{
    // Tiny members would each cost a name and a span, and finding a name
    // given twice among them would cost time with the square of their number.
    std::string text = "{";
    for (int i = 0; i < 100000; ++i)
        text += "\"m" + std::to_string(i) + "\":0,";
    text += "\"ret\":1,\"m0\":2}";
    JsonOutline outline{"ret", "m0"};
    const testsupport::MemoryUse usage = testsupport::MeasureMemory([&] { return OutlineJsonText(text, outline); });
    EXPECT_TRUE(usage.m_bOk);
    EXPECT_LT(usage.m_nPeak, text.size() / 4);
    int value = 0;
    EXPECT_TRUE(ReadOutlineInt(outline, "ret", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(ReadOutlineInt(outline, "m0", value));
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(ReadOutlineInt(outline, "m1", value));
}

TEST(OutlineJsonText, ElementsOfAnArrayInOrder)
{
    std::vector<std::string> elements;
    std::vector<std::size_t> nodes;
    ASSERT_TRUE(ForEachJsonElement(" [ {\"a\":[1,2]} ,null,\n\"s]\" ,{} ] ", [&](const JsonSpan& span) {
        elements.emplace_back(span.m_text);
        nodes.push_back(span.m_nNodes);
    }));
    EXPECT_EQ(elements, (std::vector<std::string>{"{\"a\":[1,2]}", "null", "\"s]\"", "{}"}));
    EXPECT_EQ(nodes, (std::vector<std::size_t>{5, 1, 1, 1}));
    EXPECT_FALSE(ForEachJsonElement("[1,", [](const JsonSpan&) {}));
}

}  // namespace

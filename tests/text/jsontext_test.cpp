// JSON text over jsoncpp: parse, print, and text that does not parse.
#include "jsontext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs JSON text through ZV::StringToJson and ZV::JsonToString and checks the values, the exact
// printed text and the success result. Printed text is parsed again to show that nothing was lost,
// and malformed or too deeply nested text must come back as false, with no exception reaching the
// caller.
TEST(JsonText, ParsesAndPrintsCompactly) {
    std::string text = "{ \"name\" : \"\xE4\xB8\xAD\", // a comment\n \"list\": [1, 2.5, true, null] }";
    Json::Value v;
    ASSERT_TRUE(ZV::StringToJson(text, v));
    EXPECT_EQ("\xE4\xB8\xAD", v["name"].asString());
    ASSERT_EQ(4u, v["list"].size());
    EXPECT_EQ(1, v["list"][0].asInt());
    std::string out;
    // Members print in key order, so "list" comes before "name" although the input has them the
    // other way round, and a newline ends the text.
    ASSERT_TRUE(ZV::JsonToString(v, out));
    // FastWriter escapes everything outside ASCII.
    EXPECT_EQ("{\"list\":[1,2.5,true,null],\"name\":\"\\u4e2d\"}\n", out);
    Json::Value again;
    ASSERT_TRUE(ZV::StringToJson(out, again));
    EXPECT_TRUE(again == v);
}

TEST(JsonText, EmptyValuesPrint) {
    Json::Value object(Json::objectValue);
    std::string out;
    EXPECT_TRUE(ZV::JsonToString(object, out));
    EXPECT_EQ("{}\n", out);
    Json::Value null;
    EXPECT_TRUE(ZV::JsonToString(null, out));
    EXPECT_EQ("null\n", out);
}

TEST(JsonText, TextThatDoesNotParseFails) {
    // The elements are std::string so that the NUL case keeps its length of one and stays distinct
    // from the empty case.
    const std::string cases[] = {
        "",
        "{",
        "[1,",
        "{\"a\":}",
        "{\"a\" 1}",
        "[1 2]",
        "\"unterminated",
        "{\"a\":\"\\u12\"}",
        std::string("\0", 1),
        std::string(1, '\xFF'),
        "nul",
        std::string(100000, '['),  // beyond jsoncpp's nesting limit: it throws inside
        std::string(5000, '[') + std::string(5000, ']'),
    };
    for (const std::string& c : cases) {
        std::string text = c;
        Json::Value v;
        EXPECT_FALSE(ZV::StringToJson(text, v)) << testing::PrintToString(c.substr(0, 40));
    }
}

TEST(JsonText, NestingWithinTheLimitParses) {
    std::string text = std::string(500, '[') + std::string(500, ']');
    Json::Value v;
    EXPECT_TRUE(ZV::StringToJson(text, v));
}

}  // namespace

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "markup.h"
#include "scratchdir.h"

namespace {

const wchar_t kTemplate[] = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<VorelloOption/>\r\n";

TEST(Markup, AddsElementsToTemplateOnLinesOfTheirOwn) {
    CMarkup xml;
    ASSERT_TRUE(xml.SetDoc(kTemplate));
    ASSERT_TRUE(xml.FindElem(L"VorelloOption"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.AddElem(L"Domain"));
    xml.SetAttrib(L"DomainName", L"D1");
    xml.SetAttrib(L"0", L"zero");
    xml.SetAttrib(L"a.b", L"x<y & \"q\" 'z'");
    ASSERT_TRUE(xml.AddElem(L"Domain"));
    xml.SetAttrib(L"DomainName", L"D2");
    EXPECT_EQ(xml.GetDoc(),
              L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<VorelloOption>\r\n"
              L"<Domain DomainName=\"D1\" 0=\"zero\" a.b=\"x&lt;y &amp; &quot;q&quot; &apos;z&apos;\"/>\r\n"
              L"<Domain DomainName=\"D2\"/>\r\n</VorelloOption>\r\n");
}

TEST(Markup, KeepsAttributeOrderAndNamesThatAreNotXmlNames) {
    CMarkup xml;
    ASSERT_TRUE(xml.SetDoc(L"<r><Domain DomainName=\"d\" 0=\"a\" 12x=\"b\" k:y.z-w=\"c\" \x4E2D\x6587=\"d\" z=\"e\" "
                           L"a=\"f\"/></r>"));
    ASSERT_TRUE(xml.FindElem(L"r"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem(L"Domain"));
    const wchar_t* names[] = {L"DomainName", L"0", L"12x", L"k:y.z-w", L"\x4E2D\x6587", L"z", L"a"};
    const wchar_t* values[] = {L"d", L"a", L"b", L"c", L"d", L"e", L"f"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(xml.GetAttribName(i), names[i]) << i;
        EXPECT_EQ(xml.GetAttrib(names[i]), values[i]) << i;
    }
    EXPECT_EQ(xml.GetAttribName(7), L"");
    EXPECT_EQ(xml.GetAttribName(-1), L"");
}

TEST(Markup, ReadsValuesVerbatimApartFromEntitiesAndReferences) {
    struct Case {
        const wchar_t* raw;
        std::wstring value;
    } cases[] = {
        {L"line1\r\nline2", L"line1\r\nline2"},
        {L"\t lead and trail \t", L"\t lead and trail \t"},
        {L"&amp;&lt;&gt;&apos;&quot;", L"&<>'\""},
        {L"&#65;&#x42;&#X43;", L"ABC"},
        {L"&#x1F600;", L"\xD83D\xDE00"},
        {L"&#13;&#10;", L"\r\n"},
        {L"a & b", L"a & b"},
        {L"&unknown;", L"&unknown;"},
        {L"&#0;&#xD800;&#x110000;", L"&#0;&#xD800;&#x110000;"},
        {L"&amp", L"&amp"},
        {L"'single'", L"'single'"},
    };
    for (const Case& c : cases) {
        std::wstring doc = std::wstring(L"<e v=\"") + c.raw + L"\">" + c.raw + L"</e>";
        CMarkup xml;
        ASSERT_TRUE(xml.SetDoc(doc.c_str())) << doc;
        ASSERT_TRUE(xml.FindElem());
        EXPECT_EQ(xml.GetAttrib(L"v"), c.value) << c.raw;
        EXPECT_EQ(xml.GetData(), c.value) << c.raw;
    }
}

TEST(Markup, WrittenValuesReadBackUnchanged) {
    const std::wstring values[] = {L"", L"plain", L"<&\"'>", L"a\r\nb\nc\rd", L"  spaced  ", L"&amp; literal",
                                   L"\x4E2D\xD83D\xDE00", L"tab\there"};
    CMarkup out;
    ASSERT_TRUE(out.AddElem(L"root"));
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
        ASSERT_TRUE(out.AddChildElem(L"item", values[i].c_str()));
        out.SetChildAttrib(L"v", values[i].c_str());
    }
    CMarkup in;
    ASSERT_TRUE(in.SetDoc(out.GetDoc().c_str())) << in.GetError();
    ASSERT_TRUE(in.FindElem(L"root"));
    for (const std::wstring& v : values) {
        ASSERT_TRUE(in.FindChildElem(L"item"));
        EXPECT_EQ(in.GetChildAttrib(L"v"), v);
        EXPECT_EQ(in.GetChildData(), v);
    }
    EXPECT_FALSE(in.FindChildElem(L"item"));
}

TEST(Markup, RefusesTextThatIsNotAWellFormedDocument) {
    const std::wstring bad[] = {
        L"   \r\n",
        L"just text",
        L"<a>",
        L"<a></b>",
        L"<a/><b/>",
        L"</a>",
        L"<a/>trailing",
        L"<a x=1/>",
        L"<a x='1/>",
        L"<a x=\"<\"/>",
        L"<a x=\"1\"y=\"2\"/>",
        L"<a x/>",
        L"<a =\"1\"/>",
        L"<a/ >",
        L"<>",
        L"<a><![CDATA[x</a>",
        L"<!-- open",
        L"<a><!DOCTYPE a></a>",
        std::wstring(L"<a>\0</a>", 8),
        L"\xBEEF\x1234<\xFFFE=\x0042>",
    };
    for (const std::wstring& text : bad) {
        CMarkup xml;
        EXPECT_FALSE(xml.SetDoc(text.data(), text.size())) << text;
        EXPECT_FALSE(xml.IsWellFormed());
        EXPECT_FALSE(xml.GetError().empty());
        EXPECT_FALSE(xml.FindElem());
        EXPECT_EQ(xml.GetDoc(), L"");
    }
}

TEST(Markup, ReadsPrologCommentsCDataAndNestedElements) {
    const wchar_t doc[] =
        L"\xFEFF<?xml version=\"1.0\"?>\r\n<!DOCTYPE cmd [<!ENTITY x \"y\">]>\r\n<!-- c -->\r\n"
        L"<cmd value='4116'>\r\n  <skip/>\r\n  <plist><![CDATA[<raw & text>]]> tail</plist>\r\n"
        L"  <?pi data?>\r\n</cmd>\r\n<!-- after -->";
    CMarkup xml;
    ASSERT_TRUE(xml.SetDoc(doc)) << xml.GetError();
    EXPECT_TRUE(xml.IsWellFormed());
    EXPECT_FALSE(xml.FindElem(L"plist"));
    ASSERT_TRUE(xml.FindElem(L"cmd"));
    EXPECT_EQ(xml.GetAttrib(L"value"), L"4116");
    EXPECT_EQ(xml.GetAttrib(L"missing"), L"");
    EXPECT_EQ(xml.GetData(), L"");
    ASSERT_TRUE(xml.FindChildElem(L"plist"));
    EXPECT_EQ(xml.GetChildTagName(), L"plist");
    EXPECT_EQ(xml.GetChildData(), L"<raw & text> tail");
    ASSERT_TRUE(xml.IntoElem());
    EXPECT_EQ(xml.GetTagName(), L"plist");
    EXPECT_FALSE(xml.FindElem());
    ASSERT_TRUE(xml.OutOfElem());
    EXPECT_EQ(xml.GetTagName(), L"cmd");
    EXPECT_FALSE(xml.OutOfElem());
    // Written back as it was, but for the byte-order mark and the quotes.
    std::wstring expected(doc + 1);
    expected.replace(expected.find(L"'4116'"), 6, L"\"4116\"");
    EXPECT_EQ(xml.GetDoc(), expected);
}

TEST(Markup, AcceptsRepeatedAttributeNamesOfOlderFiles) {
    CMarkup xml;
    ASSERT_TRUE(xml.SetDoc(L"<Domain DomainName=\"a\" DomainName=\"b\"/>"));
    ASSERT_TRUE(xml.FindElem());
    EXPECT_EQ(xml.GetAttrib(L"DomainName"), L"a");
    EXPECT_EQ(xml.GetAttribName(1), L"DomainName");
}

TEST(Markup, SetAttribReplacesInPlaceAndRefusesBadNames) {
    CMarkup xml;
    ASSERT_TRUE(xml.AddElem(L"e"));
    EXPECT_TRUE(xml.SetAttrib(L"a", L"1"));
    EXPECT_TRUE(xml.SetAttrib(L"b", 2));
    EXPECT_TRUE(xml.SetAttrib(L"a", L"3"));
    EXPECT_FALSE(xml.SetAttrib(L"", L"x"));
    EXPECT_FALSE(xml.SetAttrib(L"has space", L"x"));
    EXPECT_FALSE(xml.SetAttrib(L"q\"", L"x"));
    EXPECT_EQ(xml.GetDoc(), L"<e a=\"3\" b=\"2\"/>\r\n");
    // AddAttrib appends without looking, for names known to be unique.
    EXPECT_TRUE(xml.AddAttrib(L"c", L"4"));
    EXPECT_FALSE(xml.AddAttrib(L"bad name", L"x"));
    EXPECT_EQ(xml.GetAttribName(2), L"c");
    EXPECT_FALSE(xml.AddElem(L"second"));
    EXPECT_FALSE(xml.AddElem(L"bad name"));
}

TEST(Markup, DeepNestingNeitherOverflowsNorChanges) {
    const int depth = 200000;
    std::wstring doc;
    for (int i = 0; i < depth; ++i) doc += L"<a>";
    doc += L"<b/>";
    for (int i = 0; i < depth; ++i) doc += L"</a>";
    CMarkup xml;
    ASSERT_TRUE(xml.SetDoc(doc.c_str()));
    EXPECT_TRUE(xml.GetDoc() == doc);
    doc.resize(doc.size() - 4);
    EXPECT_FALSE(xml.SetDoc(doc.c_str()));
}

TEST(Markup, SaveWritesUtf8AndReplacesTheFile) {
    ScratchDir dir;
    std::wstring path = dir.Path(L"info.xml");
    CMarkup xml;
    ASSERT_TRUE(xml.SetDoc(L"<cmd value=\"4116\"><plist>\x4E2D</plist></cmd>"));
    ASSERT_TRUE(xml.Save(path.c_str()));
    EXPECT_EQ(ScratchDir::ReadAll(path), "<cmd value=\"4116\"><plist>\xE4\xB8\xAD</plist></cmd>");
    ASSERT_TRUE(xml.SetDoc(L"<x/>"));
    ASSERT_TRUE(xml.Save(path.c_str()));
    EXPECT_EQ(ScratchDir::ReadAll(path), "<x/>");
    EXPECT_FALSE(ScratchDir::Exists(path + L".tmp"));
    EXPECT_FALSE(xml.Save(dir.Path(L"missing\\folder\\x.xml").c_str()));
    ASSERT_TRUE(xml.FindElem());
    ASSERT_TRUE(xml.SetAttrib(L"v", L"lone \xD800 surrogate"));
    EXPECT_FALSE(xml.Save(path.c_str()));
    EXPECT_EQ(ScratchDir::ReadAll(path), "<x/>");
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "zem_html.h"
#include "zem_json.h"

namespace {

// Markup in, the record list as JSON out (dict keys in byte order).
TEST(HtmlParse, RecordsTable) {
    struct {
        std::string markup;
        char const* json;
    } const cases[] = {
        {"", "[]"},
        {"no tags at all", "[]"},
        // Text before the first tag and after the last is dropped.
        {"lead <p>Hi</p> tail", R"([{"content":"Hi","tag":"p"},{"closed":1,"tag":"p"}])"},
        // Content only when another tag follows; a start tag right before
        // another gets the empty string.
        {"<table><tr>", R"([{"content":"","tag":"table"},{"tag":"tr"}])"},
        // Text after an end tag belongs to the closed record and is lost.
        {"<p>a</p>lost<p>b<x>",
         R"([{"content":"a","tag":"p"},{"closed":1,"tag":"p"},{"content":"b","tag":"p"},{"tag":"x"}])"},
        // A content attribute keeps its value and the text after is dropped.
        {"<p content=mine>text<x>", R"([{"content":"mine","tag":"p"},{"tag":"x"}])"},
        // Attributes named like the reader's keys replace them in tag order.
        {"<p tag=q closed=0>t<x>", R"([{"closed":"0","tag":"q"},{"tag":"x"}])"},
        {"<p closed=0/>t<x>", R"([{"closed":1,"tag":"p"},{"tag":"x"}])"},
        // Quoted src with "/", unquoted 50%, self-closing slash.
        {R"(<img src="a/b" width=50% />)", R"([{"closed":1,"src":"a/b","tag":"img","width":"50"}])"},
        // Unquoted values are one word: "#" skipped, ":" ends the value.
        {"<p color=#ff0000 font=font-gui:20>", R"([{"color":"ff0000","font":"font-gui","tag":"p"}])"},
        // Quoted values keep everything literally, entities decoded.
        {R"(<p font='font-gui:20' v="a 'b' <c> /=&amp;">)",
         R"([{"font":"font-gui:20","tag":"p","v":"a 'b' <c> /=&"}])"},
        // A bare attribute is not stored; spaces around "=" are fine.
        {"<input checked type = text>", R"([{"tag":"input","type":"text"}])"},
        // A repeated attribute keeps its last value.
        {"<p a=1 a=2>", R"([{"a":"2","tag":"p"}])"},
        // No word, or "=" before the first word: no tag key.
        {"<>", R"([{}])"},
        {"<=x y=z>", R"([{"":"x","y":"z"}])"},
        {R"(<"q" p>)", R"([{"tag":"p"}])"},
        // A comment opener is a record whose tag is "--".
        {"<!-- note -->", R"([{"tag":"--"}])"},
        // White space: leading dropped, runs collapsed, one trailing kept.
        {"<p>\t a \r\n  b  <x>", R"([{"content":"a b ","tag":"p"},{"tag":"x"}])"},
        // Entities: a, two nbsp, a space, b gives three spaces.
        {"<p>a&nbsp;&nbsp; b<x>", R"([{"content":"a   b","tag":"p"},{"tag":"x"}])"},
        {"<p>&lt;&LT;&#60;&;&#10;&quot;&apos;&gt;&amp;<x>",
         R"([{"content":"<???\n\"'>&","tag":"p"},{"tag":"x"}])"},
        // A bare "&" swallows the letters after it; other bytes stay.
        {"<p>x&abc y&-z<x>", R"([{"content":"x? y?-z","tag":"p"},{"tag":"x"}])"},
        // A ">" in text is text; a tag cut inside a quote takes the rest.
        {"<p>1 > 0<x>", R"([{"content":"1 > 0","tag":"p"},{"tag":"x"}])"},
        {R"(<a href="cut <b> off)", R"([{"href":"cut <b> off","tag":"a"}])"},
        {"<td colspan=2", R"([{"colspan":"2","tag":"td"}])"},
        // Bytes 128-255 and other control bytes are ordinary text.
        {"<p>\xc3\xa9\x0b<x>", "[{\"content\":\"\xc3\xa9\\u000b\",\"tag\":\"p\"},{\"tag\":\"x\"}]"},
        // End tags and self-closed tags look alike.
        {"<td/></td>", R"([{"closed":1,"tag":"td"},{"closed":1,"tag":"td"}])"},
        // Two equal records stay two records with their own content.
        {"<b>1<b>2<x>", R"([{"content":"1","tag":"b"},{"content":"2","tag":"b"},{"tag":"x"}])"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(json_encode(html_parse(c.markup)), c.json) << c.markup;
    }
}

// The records come back as separate dicts: changing one leaves the others.
TEST(HtmlParse, RecordsAreIndependent) {
    var list = html_parse("<br><br>");
    ASSERT_EQ(list.__len__(), 2);
    list[0]["x"] = var(1);
    EXPECT_FALSE(list[1].__has__(var("x")));
}

TEST(HtmlParse, ManyTagsEachGiveARecord) {
    std::string markup;
    for (int i = 0; i < 20000; ++i) markup += "<td>x";
    var list = html_parse(markup);
    EXPECT_EQ(list.__len__(), 20000);
    EXPECT_EQ(std::string(list[19999]["tag"]), "td");
}

}  // namespace

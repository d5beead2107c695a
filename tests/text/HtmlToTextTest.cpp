#include <gtest/gtest.h>

#include <random>

#include "text/TBTools.h"
#include "text/TagStripper.h"

namespace vekt {
namespace {

TEST(HtmlToText, RendersTextAsABrowserShowsIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;b&gt; &#21776; &#x5E97; &quot;q&quot;", "<b> 唐 店 \"q\""},
        {"  lots   of\n\t white   space  ", "lots of white space"},
        {"<b>bold</b> <i>italic</i>", "bold italic"},
        {"<span>店铺</span><span>名</span>", "店铺名"},
        {"<div>a</div><div>b</div>", "a\nb"},
        {"<div><div>a</div></div><div>b</div>", "a\nb"},
        {"<p>a</p><p>b</p>", "a\n\nb"},
        {"a<br>b", "a\nb"},
        {"a <br> b", "a\nb"},
        {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\nc"},
        {"<pre>a  b\n c</pre>", "a  b\n c"},
        {"<script>var x = 1;</script>shown<style>p { }</style>", "shown"},
        {"<head><title>t</title></head><body> body </body>", "body"},
        {"<span hidden>no</span>yes<div style=\"display: none\">no</div>", "yes"},
        {"&nbsp;x&nbsp;", "x"},
        {"颜色分类：<span>红色</span>&nbsp;尺码：L", "颜色分类：红色 尺码：L"},
        // Unterminated markup still gives a defined text.
        {"<div>abc<!-- never closed", "abc"},
        {"<b>unclosed", "unclosed"},
        {"text<a href=\"x", "text"},
        {"a &amp", "a &"},
        {"&#0;", "\xEF\xBF\xBD"},
        // References past the last code point, however long.
        {"a&#1114112;b&#4294967297;c",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c"},
        {"&#x110000;&#X100000041;&#1111111111111111111111", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#0000000000000000000065;&#x10FFFF;", "A\xF4\x8F\xBF\xBF"},
        // Letters right after such a reference stay letters.
        {"0&#14999999999a999md",
         "0\xEF\xBF\xBD"
         "a999md"},
    };
    for (const auto& [html, text] : cases) EXPECT_EQ(HtmlToText(html), text) << html;
}

// Text without markup is rendered without the parser: it must come out as
// the parser gives it (here inside a tag, which always goes through it).
TEST(HtmlToText, PlainTextComesOutAsTheParserGivesIt) {
    const std::vector<std::string> fixed = {" ",
                                            "\n\t",
                                            "颜色分类:红色",
                                            "  尺码 : XL  ",
                                            "a\tb\nc",
                                            "\xC2\xA0x\xC2\xA0",
                                            "a\xC2\xA0 b",
                                            "x\ry",
                                            "x\fy",
                                            "x\x01y",
                                            "x\x7Fy",
                                            "\xC2\x85",
                                            "\xEF\xB7\x90",
                                            "\xEF\xBF\xBE",
                                            "\xED\xA0\x80",
                                            "\xC0\xAF",
                                            "\xE0\x80\xAF",
                                            "\xF4\x90\x80\x80",
                                            "\xF0\x9F\x98\x80",
                                            "\xE5\xBA",
                                            "\xFF",
                                            "a>b",
                                            "a\"b'c",
                                            std::string("a\0b", 3)};
    std::vector<std::string> cases = fixed;
    // Random runs of pieces, well-formed or not.
    const std::vector<std::string> pieces = {
        "a",    " ",    "\t",   "\n", "\r",           "\xC2\xA0", "店",
        "\xE5", "\xBA", "\x01", ">",  "\xEF\xBF\xBF", "\xC2\x9F"};
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        std::string text;
        for (int k = static_cast<int>(random() % 8); k >= 0; --k)
            text += pieces[random() % pieces.size()];
        cases.push_back(text);
    }
    for (const std::string& text : cases)
        EXPECT_EQ(HtmlToText(text), HtmlToText("<span>" + text + "</span>")) << text;
}

TEST(HtmlToText, SurvivesHostileInput) {
    std::mt19937 random(3);
    std::string binary;
    for (int i = 0; i < 1 << 20; ++i) binary += static_cast<char>(random());
    HtmlToText(binary);  // any text, no crash
    EXPECT_EQ(HtmlToText(std::string("a\0b", 3)).size() > 0, true);
}

std::string Repeat(std::string_view part, int times) {
    std::string text;
    text.reserve(part.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

// Deep nesting once grew the parser's memory with the square of the depth
// (100,000 unclosed <span> in one variant cell took tens of gigabytes) and
// its time with depth times length. Such input now renders at once, its
// text intact.
TEST(HtmlToText, DeepNestingGivesItsText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"颜色分类：" + Repeat("<span>", 100000) + "红色", "颜色分类：红色"},
        {Repeat("<div>", 100000) + "x" + Repeat("</div>", 100000), "x"},
        {Repeat("<span>", 20000) + "a&amp;b", "a&b"},
        {Repeat("<b id=1><i class=2>", 300) + Repeat("<p>t</p>", 3000),
         "t" + Repeat("\n\nt", 2999)},
        {Repeat("<td>", 50000) + "cell", "cell"},
    };
    for (const auto& [html, text] : cases)
        EXPECT_EQ(HtmlToText(html), text)
            << html.substr(0, 40) << "... (" << html.size() << " bytes)";
}

// Input past the parser's limits keeps the text an ordinary page shows.
TEST(HtmlToText, LongOrdinaryInputKeepsItsText) {
    const std::string html = Repeat("<b>红色</b> &lt;L&gt; ", 20000);
    EXPECT_EQ(HtmlToText(html), Repeat("红色 <L> ", 19999) + "红色 <L>");
    const std::string lines = Repeat("<div>line</div>", 10000);
    EXPECT_EQ(HtmlToText(lines), "line" + Repeat("\nline", 9999));
}

TEST(StripTags, RendersOrdinaryMarkupAsTheParserDoes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;b&gt; &#21776; &#x5E97; &quot;q&quot;", "<b> 唐 店 \"q\""},
        {"  lots   of\n\t white   space  ", "lots of white space"},
        {"<b>bold</b> <i>italic</i>", "bold italic"},
        {"<span>店铺</span><span>名</span>", "店铺名"},
        {"<div>a</div><div>b</div>", "a\nb"},
        {"<div><div>a</div></div><div>b</div>", "a\nb"},
        {"<p>a</p><p>b</p>", "a\n\nb"},
        {"a<br>b", "a\nb"},
        {"a <br/> b", "a\nb"},
        {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
        {"<script>var x = '<div>';</script>shown<STYLE>p { }</style >", "shown"},
        {"&nbsp;x&nbsp;", "x"},
        {"颜色分类：<span>红色</span>&nbsp;尺码：L", "颜色分类：红色 尺码：L"},
        {"<div>abc<!-- never closed", "abc"},
        {"a<!-- <div>x</div> -->b", "ab"},
        {"<b>unclosed", "unclosed"},
        {"text<a href=\"x", "text"},
        {"a &amp", "a &"},
        {"&#0; &#xD800; &#99999999999;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
        {"1 < 2 & 3 &unknown; &#; &#x;", "1 < 2 & 3 &unknown; &#; &#x;"},
        {"<?xml x?><!DOCTYPE html>t", "t"},
    };
    for (const auto& [html, text] : cases) {
        EXPECT_EQ(StripTags(html), text) << html;
        EXPECT_EQ(HtmlToText(html), text) << html;
    }
}

}  // namespace
}  // namespace vekt

#include <gtest/gtest.h>

#include <random>

#include "text/TBTools.h"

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
    };
    for (const auto& [html, text] : cases) EXPECT_EQ(HtmlToText(html), text) << html;
}

TEST(HtmlToText, SurvivesHostileInput) {
    std::string deep;
    // The parser's work grows with the square of the nesting depth, so the
    // depth here stays moderate; the walk itself keeps no recursion.
    for (int i = 0; i < 3000; ++i) deep += "<div>";
    deep += "x";
    EXPECT_EQ(HtmlToText(deep), "x");

    std::mt19937 random(3);
    std::string binary;
    for (int i = 0; i < 1 << 20; ++i) binary += static_cast<char>(random());
    HtmlToText(binary);  // any text, no crash
    EXPECT_EQ(HtmlToText(std::string("a\0b", 3)).size() > 0, true);
}

}  // namespace
}  // namespace vekt

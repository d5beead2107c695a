#include <gumbo.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <vector>

#include "text/AsciiCase.h"
#include "text/HtmlTags.h"
#include "text/TBTools.h"
#include "text/TagStripper.h"
#include "text/TextBuilder.h"

namespace vekt {
namespace {

struct OutputFree {
    void operator()(GumboOutput* output) const {
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

// Elements whose content a browser does not render.
bool IsHidden(const GumboElement& element) {
    if (HidesContent(element.tag)) return true;
    if (gumbo_get_attribute(&element.attributes, "hidden")) return true;
    if (const GumboAttribute* style = gumbo_get_attribute(&element.attributes, "style")) {
        std::string squeezed;
        for (const char* c = style->value; *c; ++c)
            if (*c != ' ' && *c != '\t')
                squeezed += static_cast<char>(AsciiLower(static_cast<unsigned char>(*c)));
        if (squeezed.find("display:none") != std::string::npos) return true;
    }
    return false;
}

bool IsCell(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT &&
           (node->v.element.tag == GUMBO_TAG_TD || node->v.element.tag == GUMBO_TAG_TH);
}

// The parser's time and memory grow faster than its input: with the nesting
// depth, and with the formatting elements it rebuilds after every block that
// closes them. Both are bounded by the number of tags, so only input that is
// short and holds few tags is parsed; the rest is rendered by the tag
// stripper, which is linear. Titles, variant cells and paging addresses are
// far below both limits.
constexpr size_t kMaxParsedBytes = size_t{64} << 10;
constexpr size_t kMaxParsedTags = 128;

bool FitsParser(std::string_view html) {
    if (html.size() > kMaxParsedBytes) return false;
    size_t tags = 0;
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        const char next = at + 1 < html.size() ? html[at + 1] : '\0';
        if (((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) &&
            ++tags > kMaxParsedTags)
            return false;
    }
    return true;
}

// The parser's reading of numeric references overflows: "&#4294967297;"
// gives U+0001, and longer digit runs a stray byte that is not UTF-8. A
// browser shows U+FFFD for any reference past the last code point, so such
// references are rewritten to say that before parsing. Empty when the
// input holds none.
std::string WithReferencesInRange(std::string_view html) {
    std::string fixed;
    size_t copied = 0;
    for (size_t at = html.find("&#"); at != std::string_view::npos; at = html.find("&#", at + 1)) {
        size_t i = at + 2;
        const std::uint32_t code = ReadNumericReference(html, i).code;
        if (code <= 0x10FFFF) continue;
        fixed.append(html.substr(copied, at - copied));
        // Closed by its own semicolon, so that letters after the digits
        // ("&#14999999999a") are not read as more hexadecimal digits.
        fixed += "&#xFFFD;";
        if (i < html.size() && html[i] == ';') ++i;
        copied = i;
    }
    if (copied == 0) return {};
    fixed.append(html.substr(copied));
    return fixed;
}

// Text with no markup that the parser would hand back unchanged, as one text
// node of the body: no tag or reference ('<', '&'), no NUL or carriage
// return (which it drops or rewrites), no other control character and only
// well-formed UTF-8 of code points it keeps as they are (no C1 controls,
// surrogates or noncharacters). Leading white space, which it drops, the
// rendering drops as well. A deal record's variant cell is such text.
bool IsPlainText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '<' || c == '&' || c == 0x7F || (c < 0x20 && c != '\t' && c != '\n'))
                return false;
            ++i;
            continue;
        }
        size_t length;
        std::uint32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || code <= 0x9F || (code >= 0xD800 && code <= 0xDFFF) ||
            (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFEu) == 0xFFFEu)
            return false;
        i += length;
    }
    return true;
}

const GumboNode* FindBody(const GumboNode* root) {
    if (!root || root->type != GUMBO_NODE_ELEMENT) return nullptr;
    const GumboVector& children = root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

}  // namespace

std::string HtmlToText(std::string_view html) {
    if (html.empty()) return {};
    if (!FitsParser(html)) return StripTags(html);
    // What the parser would give back as it came is rendered without it:
    // parsing costs far more than the text's own rendering.
    if (IsPlainText(html)) {
        TextBuilder text;
        text.Collapsible(html);
        return text.Result();
    }
    // Parse errors are not recorded: each record copies the stack of open
    // elements, which made memory grow with the square of the nesting.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    const std::string fixed = WithReferencesInRange(html);
    if (!fixed.empty()) html = fixed;
    std::unique_ptr<GumboOutput, OutputFree> output(
        gumbo_parse_with_options(&options, html.data(), html.size()));
    if (!output) return {};
    const GumboNode* body = FindBody(output->root);
    if (!body) return {};

    // An explicit stack rather than recursion: a page may nest tags deeper
    // than a thread's stack would allow.
    struct Frame {
        const GumboNode* node;
        unsigned next;  // the next child to visit
    };
    std::vector<Frame> stack;
    stack.push_back({body, 0});
    int preformatted = 0;
    TextBuilder text;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const GumboElement& element = frame.node->v.element;
        if (frame.next < element.children.length) {
            const auto* child = static_cast<const GumboNode*>(element.children.data[frame.next++]);
            switch (child->type) {
                case GUMBO_NODE_TEXT:
                case GUMBO_NODE_WHITESPACE:
                case GUMBO_NODE_CDATA:
                    if (preformatted > 0)
                        text.Preformatted(child->v.text.text);
                    else
                        text.Collapsible(child->v.text.text);
                    break;
                case GUMBO_NODE_ELEMENT:
                case GUMBO_NODE_TEMPLATE: {
                    const GumboElement& e = child->v.element;
                    if (IsHidden(e)) break;
                    if (e.tag == GUMBO_TAG_BR) {
                        text.Literal("\n");
                        break;
                    }
                    text.Breaks(BlockBreaks(e.tag));
                    if (KeepsWhiteSpace(e.tag)) ++preformatted;
                    stack.push_back({child, 0});
                    break;
                }
                default:  // comments, the document node
                    break;
            }
            continue;
        }
        // Leaving an element.
        const GumboNode* node = frame.node;
        stack.pop_back();
        if (node == body) break;
        text.Breaks(BlockBreaks(element.tag));
        if (KeepsWhiteSpace(element.tag)) --preformatted;
        if (IsCell(node) && node->parent) {
            const GumboVector& siblings = node->parent->v.element.children;
            for (unsigned i = node->index_within_parent + 1; i < siblings.length; ++i) {
                if (IsCell(static_cast<const GumboNode*>(siblings.data[i]))) {
                    text.Literal("\t");
                    break;
                }
            }
        }
    }
    return text.Result();
}

}  // namespace vekt

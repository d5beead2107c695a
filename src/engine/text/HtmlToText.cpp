#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "text/TBTools.h"

namespace vekt {
namespace {

struct OutputFree {
    void operator()(GumboOutput* output) const {
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

// Elements whose content a browser does not render.
bool IsHidden(const GumboElement& element) {
    switch (element.tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_INPUT:
            return true;
        default:
            break;
    }
    if (gumbo_get_attribute(&element.attributes, "hidden")) return true;
    if (const GumboAttribute* style = gumbo_get_attribute(&element.attributes, "style")) {
        std::string squeezed;
        for (const char* c = style->value; *c; ++c)
            if (*c != ' ' && *c != '\t') squeezed += static_cast<char>(std::tolower(*c));
        if (squeezed.find("display:none") != std::string::npos) return true;
    }
    return false;
}

// Line breaks a block element asks for before and after its content: a
// paragraph stands apart by an empty line, other blocks on lines of their own.
int BlockBreaks(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_P:
            return 2;
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_CENTER:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_DIR:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_FIELDSET:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_HGROUP:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_LEGEND:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_LISTING:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_MENU:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_OPTGROUP:
        case GUMBO_TAG_OPTION:
        case GUMBO_TAG_PLAINTEXT:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_XMP:
            return 1;
        default:
            return 0;
    }
}

bool KeepsWhiteSpace(GumboTag tag) {
    return tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_LISTING || tag == GUMBO_TAG_PLAINTEXT ||
           tag == GUMBO_TAG_XMP;
}

bool IsCell(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT &&
           (node->v.element.tag == GUMBO_TAG_TD || node->v.element.tag == GUMBO_TAG_TH);
}

// Builds the rendered text: runs of white space become one blank, blanks at
// the start and end of a line vanish, and the line breaks that blocks ask for
// are merged, so that two blocks in a row still give a single break.
class TextBuilder {
public:
    void Breaks(int count) { pendingBreaks_ = std::max(pendingBreaks_, count); }

    void Literal(std::string_view text) {
        Flush(false);
        text_.append(text);
    }

    void Collapsible(std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                pendingSpace_ = true;
                continue;
            }
            Flush(true);
            if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
                text_ += ' ';  // a no-break space shows as a blank that is kept
                ++i;
            } else {
                text_ += c;
            }
        }
    }

    void Preformatted(std::string_view text) {
        if (text.empty()) return;
        Flush(false);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                text_ += '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                text_ += text[i];
            }
        }
    }

    std::string Result() const { return Trim(text_); }

private:
    void Flush(bool spaceAllowed) {
        if (pendingBreaks_ > 0) {
            if (!text_.empty()) text_.append(static_cast<size_t>(pendingBreaks_), '\n');
        } else if (pendingSpace_ && spaceAllowed && !text_.empty() && text_.back() != '\n') {
            text_ += ' ';
        }
        pendingBreaks_ = 0;
        pendingSpace_ = false;
    }

    std::string text_;
    int pendingBreaks_ = 0;
    bool pendingSpace_ = false;
};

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
    std::unique_ptr<GumboOutput, OutputFree> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()));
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

#include "text/TextBuilder.h"

#include <algorithm>

#include "text/TBTools.h"

namespace vekt {

void TextBuilder::Breaks(int count) {
    pendingBreaks_ = std::max(pendingBreaks_, count);
}

void TextBuilder::Literal(std::string_view text) {
    Flush(false);
    text_.append(text);
}

void TextBuilder::Collapsible(std::string_view text) {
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

void TextBuilder::Preformatted(std::string_view text) {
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

std::string TextBuilder::Result() const {
    return Trim(text_);
}

void TextBuilder::Flush(bool spaceAllowed) {
    if (pendingBreaks_ > 0) {
        if (!text_.empty()) text_.append(static_cast<size_t>(pendingBreaks_), '\n');
    } else if (pendingSpace_ && spaceAllowed && !text_.empty() && text_.back() != '\n') {
        text_ += ' ';
    }
    pendingBreaks_ = 0;
    pendingSpace_ = false;
}

}  // namespace vekt

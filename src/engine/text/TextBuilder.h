#pragma once

#include <string>
#include <string_view>

namespace vekt {

// Builds rendered text as a browser lays it out: runs of white space become
// one blank, blanks at the start and end of a line vanish, and the line
// breaks that blocks ask for are merged, so that two blocks in a row still
// give a single break. UTF-8 in and out.
class TextBuilder {
public:
    // Asks for `count` line breaks before the next text (the most asked wins).
    void Breaks(int count);
    // Text taken as it stands ("\n" of a <br>, "\t" between cells).
    void Literal(std::string_view text);
    // Text whose white space collapses; a no-break space stays a blank.
    void Collapsible(std::string_view text);
    // Text of <pre> and its kind: white space kept, CR LF and CR become LF.
    void Preformatted(std::string_view text);

    std::string Result() const;

private:
    void Flush(bool spaceAllowed);

    std::string text_;
    int pendingBreaks_ = 0;
    bool pendingSpace_ = false;
};

}  // namespace vekt

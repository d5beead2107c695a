#pragma once

#include <gumbo.h>

namespace vekt {

// How elements lay out their text, by tag alone; shared by the HTML
// renderer and the tag stripper that stands in for it on hostile input.

// Elements whose content a browser does not render.
bool HidesContent(GumboTag tag);
// Line breaks a block element asks for before and after its content: a
// paragraph stands apart by an empty line, other blocks on lines of their own.
int BlockBreaks(GumboTag tag);
// Elements whose white space is kept as it stands.
bool KeepsWhiteSpace(GumboTag tag);

}  // namespace vekt

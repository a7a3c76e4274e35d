// Commenting lines out and back in with the markers of the buffer's language.
#pragma once

namespace kelva {

// toggle-comment: comments out the current line, every line the region
// touches, or with an argument n lines from the current one; when every
// line holding text is commented already, takes their markers away instead.
// A language with a line-comment marker puts it at the lines' least
// indentation; one with block markers alone wraps each line's text in them.
// Blank lines are left as they are unless nothing else is in reach.
int toggle_comment(int f, int n);

}  // namespace kelva

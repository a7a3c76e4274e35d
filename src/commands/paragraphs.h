// Paragraph bounds.
#pragma once

#include <string>

namespace kelva {

extern std::string paralead;  // $paralead: first characters that start a paragraph
extern std::string fmtlead;   // $fmtlead: first characters of lines that stand alone

void reset_paragraphs_state();

// Commands.
int next_paragraph(int f, int n);
int previous_paragraph(int f, int n);

}  // namespace kelva

// Small helpers that every part of the program uses.
#pragma once

#include <string>

// Removes blanks and tabs at both ends of text in place (a text of blanks and
// tabs only becomes empty) and returns a copy of the result.
std::string common_trim(std::string& text);

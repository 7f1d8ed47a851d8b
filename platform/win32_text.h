#pragma once
// The text conversions of the Windows backend, between the ANSI code page (configuration text), UTF-8 (text
// from the command line) and the API's wide form (UTF-16). Every Windows file converts through these, so
// that each direction follows one rule everywhere.

#include <string>
#include <string_view>

namespace kaldo::win32 {

// Text of the ANSI code page in the wide form. Every ANSI character has one; bytes that form no character
// of the code page come out as the system's replacement. Empty when the system refuses the text.
std::wstring AnsiToWide(std::string_view text);

// Wide text as UTF-8 (a lone surrogate kept as its own three-byte form; see support/utf8.h).
std::string WideToUtf8(std::wstring_view text);

// Text from the command line in the wide form: UTF-8, and anything that is not UTF-8 came from the ANSI
// code page (a /URL= payload may carry percent-encoded ANSI bytes).
std::wstring CommandTextToWide(std::string_view text);

// Wide text in the ANSI code page without best-fit mapping: a character the code page lacks becomes "?"
// rather than a look-alike, so a fullwidth quote cannot turn into a real one on the way.
std::string WideToAnsi(std::wstring_view text);

// Wide text in the ANSI code page with the system's best-fit look-alikes, as the system makes a program's
// GetCommandLineA from its wide command line.
std::string WideToAnsiBestFit(std::wstring_view text);

}  // namespace kaldo::win32

#pragma once
// The system's own text for an error code, in the ANSI code page.

#include <cstdint>
#include <string>

namespace kaldo::win32 {

// As FormatMessage gives it (with its line end); empty when the system has no text for code.
std::string SystemErrorText(uint32_t code);

}  // namespace kaldo::win32

#pragma once
// Upper-casing by the rules of the ANSI code page: INI key and section names, and environment names,
// which the system compares without regard to case.

#include <string>

namespace kaldo::win32 {

// As USER32's CharUpperBuffA gives it, from KERNEL32 alone: each character that has an upper-case form of
// the same length in the code page takes it; everything else stays as it is.
std::string UpperAnsi(const std::string& text);

}  // namespace kaldo::win32

#pragma once
// How a launcher recognises another launcher: every launcher executable carries a fixed mark near the start
// of its file (main.cc puts it there), so one look at the first bytes of a target tells whether starting
// it continues a chain of launchers.

#include <cstddef>
#include <string>
#include <string_view>

namespace kaldo {

class TPlatform;

// The mark as the assembler writes it into the executable (a string literal, for main.cc) and as the core
// looks for it. It lands in the first page: in the ELF build as a note beside the build-id note, which
// the linker places right after the headers; in the PE build at the start of the code section, right after
// the headers.
#define KALDO_STUB_MARK "KaldoLauncherStub/6b2f91d4c07ae358"
inline constexpr std::string_view kStubMark = KALDO_STUB_MARK;

// How much of a target is read: one page, which holds the headers and the mark of a launcher.
inline constexpr size_t kStubMarkWindow = 4096;

// True when the first kStubMarkWindow bytes of the file at path hold the mark. A file that cannot be read
// is no launcher.
bool IsLauncherFile(TPlatform& platform, const std::string& path);

}  // namespace kaldo

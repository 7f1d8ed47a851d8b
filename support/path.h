#pragma once
// Path helpers of the launcher. They work on Windows-form text (backslash, drive colon) on every
// platform, and also on addresses, where "/" is the separator.

#include <string>
#include <string_view>

namespace kaldo {

// Joins two parts. The separator is "\" when either part holds a backslash, else "/". A non-empty first
// part keeps a separator it already ends with, else gets one; a non-empty second part follows, without its
// first character when that is the separator and the first part is not empty. One trailing separator is
// then removed from a non-empty result. Two empty parts give empty text.
std::string PathJoin(std::string_view first, std::string_view second);

// Everything after the last backslash or colon (a forward slash does not count).
std::string ExtractFileNameWin(std::string_view path);

// True when Windows starts the file at path through the command interpreter: its name ends in ".bat" or
// ".cmd" in any case, once the dots and blanks that Windows drops from the end of a name are taken off.
bool IsBatchFileName(std::string_view path);

// Text with "/" appended when it is not empty and does not already end with "/".
std::string SlashEnding(std::string_view text);

// Name up to and including its last separator or ":", whichever is later; the separator is "\" when the
// name holds a backslash, else "/". Empty when there is neither.
std::string ExtractPathPart(std::string_view name);

// The installed file name of a launcher at path: after the last backslash or colon, and on POSIX, where
// the installed name follows a slash, after the last slash too.
std::string StubFileName(std::string_view path);

}  // namespace kaldo

#pragma once
// The user-visible texts that the launcher passes on from its platform, in the 8-bit encoding of the
// system: Windows-1252 on Windows, UTF-8 on POSIX (where the locale's code set plays the part of the
// ANSI code page). Each holds "%s" or "%d" marks that FormatText fills.

namespace kaldo::texts {

#ifdef _WIN32
inline constexpr const char kFileOpenError[] = "Datei %s kann nicht ge\xF6""ffnet werden. %s";
inline constexpr const char kRegInvalidType[] = "Ung\xFCltiger Datentyp f\xFCr '%s'";
inline constexpr const char kRegReadFailed[] = "Fehler beim Holen der Daten f\xFCr '%s'";
inline constexpr const char kListIndexError[] = "Listenindex \xFC""berschreitet das Maximum (%d)";
inline constexpr const char kListCountError[] = "Zu viele Eintr\xE4ge in der Liste (%d)";
inline constexpr const char kRegisteredSign[] = "\xAE";
#else
inline constexpr const char kFileOpenError[] = "Datei %s kann nicht ge\xC3\xB6""ffnet werden. %s";
inline constexpr const char kRegInvalidType[] = "Ung\xC3\xBCltiger Datentyp f\xC3\xBCr '%s'";
inline constexpr const char kRegReadFailed[] = "Fehler beim Holen der Daten f\xC3\xBCr '%s'";
inline constexpr const char kListIndexError[] = "Listenindex \xC3\xBC""berschreitet das Maximum (%d)";
inline constexpr const char kListCountError[] = "Zu viele Eintr\xC3\xA4ge in der Liste (%d)";
inline constexpr const char kRegisteredSign[] = "\xC2\xAE";
#endif
inline constexpr const char kListDuplicateError[] = "In der Stringliste sind Duplikate nicht erlaubt";

}  // namespace kaldo::texts

#pragma once
// The settings of saved copies and failover, from [INIT] of the local configuration.

#include <string>

namespace kaldo {

class TWebIniFile;
struct TLoadSession;

// Reads [INIT] SavedCopies ("1": on; absent, empty, "0" or anything else: off) and FailoverAfter (whole
// seconds; 4 when absent or not a number, held to 1..90) from root, through the usual expansion, into the
// session that root's loads share.
void ApplySavedCopySettings(TWebIniFile& root, TLoadSession& session);

// FailoverAfter as a number of seconds: 4 when text is not a whole number, else held to 1..90.
int FailoverSeconds(const std::string& text);

}  // namespace kaldo

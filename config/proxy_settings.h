#pragma once
// The proxy that a remote fetch uses, from the current user's registry: key \SOFTWARE\ORVANTEK, subkey
// PROXY. A default proxy (ProxyHost, ProxyPort, ProxyUser, ProxyPass) plus numbered exception entries
// (EXCEPTION = count; EXCEPTION.n = URL pattern; ProxyHost.n ... ProxyPass.n = that entry's proxy). The
// first entry whose pattern matches the lower-cased URL supplies the values; otherwise the default does.
// ProxyPass holds a cipher text (config/security.h) and is deciphered with the cipher of the run's settings,
// which looks its key up only then.
//
// The deciphered password goes into the client and nowhere else: no trace, error text or output.

#include <string>
#include <string_view>

namespace kaldo {

class TPlatform;
class TRegIniFile;
class TSettings;
class THttpClient;

// At most this many exception entries are read; a larger EXCEPTION count reads as this one (with a trace
// line), since every entry costs registry reads on every fetch.
inline constexpr int kMaxExceptionEntries = 1000;

// The exception-pattern test, byte for byte, as a wildcard match: the pattern matches when some choice of
// runs for "%" (any, possibly empty) and characters for "_" (exactly one) makes it equal to url; "\"
// makes the next pattern character literal. A pattern that ends inside "\" matches nothing. Time at most
// proportional to the product of the two lengths; no recursion.
bool MatchesPattern(std::string_view url, std::string_view pattern);

// Reads ProxyHost, ProxyPort, ProxyUser, ProxyPass followed by suffix ("" for the default proxy, ".n"
// for exception entry n) from proxyKey (the PROXY subkey itself) into client, in that order. An absent
// value leaves the client's value; a stored password is deciphered with settings' cipher and becomes empty
// when it does not decipher. Throws ERegistryException when a value exists but is not a string or cannot be
// read.
void ReadProxyValues(TRegIniFile& proxyKey, std::string_view suffix, const TSettings& settings, THttpClient& client);

// Sets the client's proxy fields for a request to url. A URL whose lower-cased form begins with
// "http://localhost" or "http://127.0.0.1" leaves the client as it is and reads nothing. Otherwise opens
// \SOFTWARE\ORVANTEK\PROXY of the current user for reading (a missing key reads as an empty one) and
// applies the first matching exception entry, else the default proxy. Entries beyond
// kMaxExceptionEntries are not looked at.
// Throws what the registry reader throws (ERegistryException); the client may then be partly set and the
// request must not be sent. The key is closed on every way out.
void ApplyProxySettings(TPlatform& platform, const TSettings& settings, THttpClient& client, const std::string& url);

}  // namespace kaldo

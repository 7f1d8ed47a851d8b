#pragma once
// The remote branch of the source loader: one GET of an http:// or https:// address, with one direct retry
// when a request through a proxy failed; with saved copies on, a conditional GET that falls back to the
// user's saved copy of the address when the server gives no usable answer in time.

#include <memory>
#include <string>

#include "config/load_stream.h"

namespace kaldo {

class TPlatform;
struct TLoadSession;

// Fetches url and records the outcome in session.Fetches. owner receives what holds the bytes; the result
// points at them, or is nullptr for an empty file.
//
// Without saved copies (session.SavedCopies false): the bytes of an answer with status 200; nullptr for any
// other status, an unreachable server, a transport error or a time-out (each attempt ends at its deadline,
// and a launch whose time for fetches is spent sends nothing more), or a body over the size limit.
//
// With saved copies: a 200 answer is also saved as the copy of url. When a whole copy of url exists, the
// request is conditional and must end within session.FailoverAfter (the proxy attempt and the direct retry
// together); the copy's bytes are the result for a 304, and also when the fetch fails by transport, time-out,
// a body cut short or over the limit, or a status of 500 or above (traced with the copy's age and the
// reason). Any other status is the server's word: nullptr, and the copy is kept.
//
// A stored proxy password is deciphered with the cipher of session.Settings. Exceptions raised while the
// proxy settings are applied pass through, and then nothing is requested.
const std::string* FetchRemote(TPlatform& platform, const std::string& url, std::unique_ptr<TStreamOwner>& owner,
                               TLoadSession& session);

}  // namespace kaldo

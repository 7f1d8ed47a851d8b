#pragma once
// Address and proxy-port helpers shared by both HTTP backends.

#include <string>

namespace kaldo {

// The address with its scheme in lower case: "HTTP://host/" is requested as "http://host/".
std::string LowerUrlScheme(const std::string& url);

// The address for a trace line: without the user name and password an address may carry ("user:pw@").
std::string UrlForTrace(const std::string& url);

// A proxy port of 1 to 65535 written in decimal; 0 for anything else.
unsigned ParseProxyPort(const std::string& text);

}  // namespace kaldo

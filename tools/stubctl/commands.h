#pragma once
// The stubctl commands. Each takes the start-up's platform and settings and the arguments after its own
// name, and returns the exit status: 0 success, 1 an error (message on standard error), 2 bad usage.
// Output is 8-bit text, one item a line.

#include <string>
#include <vector>

namespace kaldo {
class TPlatform;
class TSettings;
struct TLaunchRequest;
}

namespace kaldo::stubctl {

using Args = std::vector<std::string>;

int Resolve(TPlatform& platform, const TSettings& settings, const Args& args);  // cmd_resolve.cc
int Explain(TPlatform& platform, const TSettings& settings, const Args& args);  // cmd_explain.cc
int Read(TPlatform& platform, const TSettings& settings, const Args& args);     // cmd_read.cc
int Expand(TPlatform& platform, const TSettings& settings, const Args& args);   // cmd_read.cc
int Json(TPlatform& platform, const TSettings& settings, const Args& args);     // cmd_json.cc
int Encrypt(TPlatform& platform, const TSettings& settings, const Args& args);  // cmd_cipher.cc
int Decrypt(TPlatform& platform, const TSettings& settings, const Args& args);  // cmd_cipher.cc
int Match(TPlatform& platform, const TSettings& settings, const Args& args);    // cmd_proxy.cc
int Proxy(TPlatform& platform, const TSettings& settings, const Args& args);    // cmd_proxy.cc
int Prepass(TPlatform& platform, const TSettings& settings, const Args& args);  // cmd_prepass.cc
int Saved(TPlatform& platform, const TSettings& settings, const Args& args);    // cmd_saved.cc

// The request of a launcher at args[first] started with the arguments after it (cmd_resolve.cc). The
// launcher's pre-pass is applied to this process's environment first, as the launcher applies it before it
// reads any configuration.
TLaunchRequest PlanRequest(TPlatform& platform, const Args& args, size_t first);

// A command's arguments as UTF-8, for those that a launcher would forward or hand over (args themselves
// are ANSI text, for those that name configuration).
Args Utf8Arguments(TPlatform& platform, const Args& args);

// Prints "stubctl: <message>" on standard error and returns the status.
int Fail(int status, const std::string& message);

}  // namespace kaldo::stubctl

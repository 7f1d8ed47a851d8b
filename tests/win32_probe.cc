// A small program that the Windows platform tests start: it writes what it was given to the file named
// by KALDO_PROBE_OUT, one "name=value" line each: its current folder, the inherited variable
// KALDO_PROBE_VALUE, its arguments and its pre-pass tokens as the platform splits them.

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

int main(int argc, char** argv) {
  auto platform = kaldo::CreateSystemPlatform(argc, argv);
  auto out = platform->GetEnv("KALDO_PROBE_OUT");
  if (!out) return 2;
  // Written under another name and renamed, so that the test never reads a half-written file.
  const std::string temp = *out + ".part";
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return 3;
  std::fprintf(file, "cwd=%s\n", platform->GetCurrentDir().c_str());
  std::fprintf(file, "value=%s\n", platform->GetEnv("KALDO_PROBE_VALUE").value_or("<unset>").c_str());
  for (const std::string& arg : platform->GetArguments()) std::fprintf(file, "arg=%s\n", arg.c_str());
  for (const std::string& token : platform->GetCommandTokens()) std::fprintf(file, "token=%s\n", token.c_str());
  std::fclose(file);
  return std::rename(temp.c_str(), out->c_str()) == 0 ? 0 : 4;
}

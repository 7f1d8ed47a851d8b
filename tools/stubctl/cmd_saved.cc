// stubctl saved: the user's saved copies of fetched configurations, and their removal.

#include <cstdio>

#include "config/load_session.h"
#include "config/saved_copy.h"
#include "config/saved_copy_store.h"
#include "platform/http_url.h"
#include "platform/platform.h"
#include "tools/stubctl/commands.h"
#include "tools/stubctl/output.h"

namespace kaldo::stubctl {

namespace {

constexpr char kUsage[] = "usage: stubctl saved [--clear [ADDRESS]]";

// One line per copy: its address, when it was fetched and how long ago, its size, its ETag. A file that is
// not a whole copy is shown by its path and what is wrong with it.
void PrintCopy(const TSavedCopyFile& file, int64_t now) {
  if (!file.Copy) {
    PrintLine(file.Path + "  not a whole copy: " + file.Problem);
    return;
  }
  const TSavedCopy& copy = *file.Copy;
  PrintLine(copy.Address + "  fetched " + FormatUtcTime(copy.Fetched) + " (" + FormatAge(now - copy.Fetched) +
            " old), " + std::to_string(copy.Body.size()) + " bytes, ETag " + (copy.ETag.empty() ? "none" : copy.ETag));
}

}  // namespace

int Saved(TPlatform& platform, const TSettings& settings, const Args& args) {
  const bool clear = !args.empty() && args[0] == "--clear";
  if (args.size() > (clear ? 2u : 0u)) return Fail(2, kUsage);
  if (platform.SavedCopiesFolder().empty()) return Fail(1, "no folder for saved copies (the environment names none)");
  const std::vector<TSavedCopyFile> files = ListSavedCopies(platform);
  if (!clear) {
    const int64_t now = TLoadSession(settings).Now();
    for (const TSavedCopyFile& file : files) PrintCopy(file, now);
    return 0;
  }
  // An address is matched by the name its copy is saved under and by the address the copy names, so
  // that a copy whose address carried a password is found from the address with or without it.
  const bool all = args.size() == 1;
  const std::string wanted = all ? std::string() : args[1];
  const std::string wantedName = all ? std::string() : SavedCopyFileName(wanted);
  int removed = 0;
  bool failed = false;
  for (const TSavedCopyFile& file : files) {
    const bool byName = file.Path.size() >= wantedName.size() &&
                        file.Path.compare(file.Path.size() - wantedName.size(), wantedName.size(), wantedName) == 0;
    const bool byAddress = file.Copy && file.Copy->Address == UrlForTrace(wanted);
    if (!all && !byName && !byAddress) continue;
    if (!platform.RemoveFile(file.Path)) {
      failed = true;
      Fail(1, "could not remove " + file.Path);
      continue;
    }
    ++removed;
    PrintLine("removed " + (file.Copy ? file.Copy->Address : file.Path));
  }
  if (failed) return 1;
  if (!all && removed == 0) return Fail(1, "no saved copy of " + UrlForTrace(wanted));
  return 0;
}

}  // namespace kaldo::stubctl

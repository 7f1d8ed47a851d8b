#pragma once
// The user's saved copies on disk (TPlatform::SavedCopiesFolder): one file per address.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/saved_copy.h"

namespace kaldo {

class TPlatform;

// The copy saved for address, whole and for this very address; nullopt when there is none. A file that is
// there but is not such a copy is ignored, and the reason goes to problem (empty when there was no file).
std::optional<TSavedCopy> LoadSavedCopy(TPlatform& platform, const std::string& address, std::string& problem);

// Replaces the copy of address atomically (copy.Address is set from address here). False when it could
// not be written; the old copy is then unchanged.
bool StoreSavedCopy(TPlatform& platform, const std::string& address, TSavedCopy copy);

// One file of the folder of saved copies.
struct TSavedCopyFile {
  std::string Path;
  std::optional<TSavedCopy> Copy;  // nullopt when the file is not a whole copy
  std::string Problem;             // why not
  uint64_t Size = 0;               // the file's size
};

// Every copy file of the user's folder (files that are not named as copies are left out), by address.
std::vector<TSavedCopyFile> ListSavedCopies(TPlatform& platform);

}  // namespace kaldo

#pragma once
// The user's registry, read through TRegIniFile (platform.h).

#include <memory>
#include <string>

#include "platform/platform.h"

namespace kaldo::win32 {

// The key of HKEY_CURRENT_USER at path key (leading backslashes ignored), opened for reading only. A key that
// cannot be opened reads as empty; nothing is ever created.
std::unique_ptr<TRegIniFile> OpenUserRegistry(const std::string& key);

}  // namespace kaldo::win32

#pragma once
// The error box of the Windows backend (TPlatform::ShowErrorBox).

#include <string>

namespace kaldo::win32 {

// Shows message (ANSI) under caption in a modal box with an error icon and waits until it is closed.
// Shows nothing when USER32 cannot be loaded from the system folder.
void ShowErrorBox(const std::string& caption, const std::string& message);

}  // namespace kaldo::win32

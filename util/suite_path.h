// Where the security suite lies relative to a setup started from inside it.
#pragma once

#include <string>

// From the setup executable's folder (no trailing separator): its parent when the folder is named
// "PackDesk", the folder itself when named "TavrinGuard", two levels up when named "SML", the
// parent when the parent is named "TavrinGuard"; names compare exactly. Empty when none applies.
std::wstring DeriveSuiteDir(const std::wstring& setupDir);

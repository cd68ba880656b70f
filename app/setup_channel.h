// The install channel carried in the setup's own file name: OndrelSetup_ab12.exe -> "ab12".
#pragma once

#include <string>

std::wstring ChannelFromSetupFileName(const std::wstring& fileName);

// The same for the setup's full path: its file name is the text after the last "\" or "/".
std::wstring ChannelFromSetupPath(const std::wstring& path);

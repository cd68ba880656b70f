// The install channel carried in the setup's own file name: OndrelSetup_ab12.exe -> "ab12".
#pragma once

#include <string>

std::wstring ChannelFromSetupFileName(const std::wstring& fileName);

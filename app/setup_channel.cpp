#include "app/setup_channel.h"

std::wstring ChannelFromSetupFileName(const std::wstring& fileName) {
  if (fileName.size() <= 5) return std::wstring();
  size_t underscore = fileName.rfind(L'_');
  if (underscore == std::wstring::npos) return std::wstring();
  std::wstring rest = fileName.substr(underscore + 1);
  // The text after the last "_" less the extension with its dot (4 characters); a shorter tail is
  // taken whole.
  if (rest.size() < 4) return rest;
  return rest.substr(0, rest.size() - 4);
}

std::wstring ChannelFromSetupPath(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return ChannelFromSetupFileName(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

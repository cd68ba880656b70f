// The install channel taken from the setup's path: whatever the folders are called and whichever
// separator is used, the channel comes from the file name alone, lies inside it right after its last
// "_", and holds no separator or "_".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/setup_channel.h"
#include "tests/fuzz/fuzz_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::wstring> pieces = WidePieces(data, size, 2);
  const std::wstring& path = pieces[0];
  const std::wstring folder = pieces.size() > 1 ? pieces[1] : L"C:\\Users\\a_b\\Downloads";

  const std::wstring channel = ChannelFromSetupPath(path);
  const size_t slash = path.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (channel != ChannelFromSetupFileName(name)) abort();
  if (ChannelFromSetupPath(folder + L"\\" + name) != channel) abort();
  if (ChannelFromSetupPath(folder + L"/" + name) != channel) abort();

  if (channel.find_first_of(L"\\/_") != std::wstring::npos) abort();
  const size_t underscore = name.rfind(L'_');
  if (name.size() <= 5 || underscore == std::wstring::npos) {
    if (!channel.empty()) abort();
    return 0;
  }
  // The channel starts right after the last "_" and is the tail less its last four characters,
  // or the whole tail when it is shorter than four.
  const size_t tail = name.size() - underscore - 1;
  if (name.compare(underscore + 1, channel.size(), channel) != 0) abort();
  if (channel.size() != (tail < 4 ? tail : tail - 4)) abort();
  return 0;
}

// The skin readers over arbitrary bytes: the layout XML, the theme, the language file, image
// strings and the in-memory zip with every entry it lists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/image_ref.h"
#include "ui/kit/language_table.h"
#include "ui/kit/skin_archive.h"
#include "ui/kit/theme.h"
#include "ui/kit/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui::ParseXml(data, size);
  ui::Theme theme;
  theme.Load(data, size);
  ui::LanguageTable table;
  table.Load(data, size);
  table.GetStringViaID(L"STRID_ONDREL_NAME");
  std::wstring text = ui::DecodeUtf8(data, size < 512 ? size : 512);
  ui::ImageRef ref;
  ui::ParseImageRef(text, "resources/themes/default/SetupWnd", &ref);
  int list[4];
  ui::ParseIntList(text, list, 4);

  ui::SkinArchive zip;
  if (zip.Open(data, size, "")) {
    std::vector<uint8_t> out;
    for (const std::string& name : zip.EntryNames()) zip.Read(name, &out);
  }
  return 0;
}

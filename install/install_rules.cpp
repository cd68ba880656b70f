#include "install/install_rules.h"
#include "util/product_names.h"

#include <cstdio>

const wchar_t* const kProductPrograms[] = {
    product::kProductProgram,     product::kTrayProgram,           L"TavrinDeskMate\\TavrinDeskMate.exe",
    L"Utils\\TavrinFeedback.exe", L"Utils\\OndrelAblumViewer.exe",
};
const int kProductProgramCount = sizeof(kProductPrograms) / sizeof(kProductPrograms[0]);

std::wstring buildTrayArguments(bool silent, bool show, bool update, bool assocPdf, bool assocEbook) {
  std::wstring args = L"/from=setup";
  if (silent) args += L" /silent";
  if (show) args += L" /show";
  if (update) args += L" /update";
  std::wstring assoc;
  if (assocPdf) assoc += L".pdf,";
  if (assocEbook) assoc += L".epub,.mobi";
  if (!assoc.empty()) args += L" /assoc=" + assoc;
  return args;
}

std::wstring escapeForQuotedArgument(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + 8);
  size_t backslashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes at the end stand in front of the closing quote.
  out.append(backslashes * 2, L'\\');
  return out;
}

std::wstring buildUpdaterArguments(bool silent, const std::wstring& channel) {
  std::wstring args = L"/updateid=tavrinondrel /SECTIONID=tavrinondrel /NOTIFYWINDOW=0 /UPDATETYPE=PRODUCT ";
  if (silent) args += L"/s";
  args += L" /execarg=\"/instex=";
  args += escapeForQuotedArgument(channel.empty() ? std::wstring(L"ondrel_setup") : channel);
  args += L"\"";
  return args;
}

int decideSuiteEdition(const SuiteFacts& f) {
  if (!f.suiteDirKnown) return 0;
  if (f.fixer && !f.inAntivirusDir) {
    int base = f.versionLib1 ? 0x80 : 0;
    return (f.plugin2 && f.versionLib2) ? (base | 0x20) : (base | 1);
  }
  if (!f.protectLib) return 0;
  if (!f.plugin1) return 16;
  if (f.themeTool && f.inAntivirusDir) return 16;
  if (f.antivirusDirKnown && !f.themeTool) return 6;
  return 10;
}

ShortcutNames makeShortcutNames(const std::wstring& productName, const std::wstring& uninstallWord) {
  ShortcutNames names;
  std::wstring name = productName;
  if (name.empty()) {
    name = product::kProductName;
    names.usedFallbackName = true;
  }
  names.programLink = name + L".lnk";
  if (!uninstallWord.empty()) names.uninstallLink = uninstallWord + name + L".lnk";
  return names;
}

std::wstring formatInstallDate(int year, int month, int day) {
  wchar_t buf[16];
  // Plain digits: the fields are small and non-negative for any real date.
  int n = std::swprintf(buf, sizeof(buf) / sizeof(buf[0]), L"%04d%02d%02d", year, month, day);
  return n > 0 ? std::wstring(buf, static_cast<size_t>(n)) : std::wstring();
}

uint32_t estimatedSizeKiB(uint64_t bytes) {
  uint64_t kib = bytes >> 10;
  return kib > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
}

std::wstring uninstallDisplayName(bool vistaOrLater, const std::wstring& version) {
  return vistaOrLater ? std::wstring(product::kProductName)
                      : std::wstring(product::kProductName) + L" " + version;
}

std::wstring quotedUninstallString(const std::wstring& uninstallerPath) {
  return L"\"" + uninstallerPath + L"\"";
}

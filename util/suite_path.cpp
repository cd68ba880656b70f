#include "util/suite_path.h"

#include <new>

#include "util/heap_string.h"
#include "util/product_names.h"
#include "util/unique_resource.h"

namespace {

std::wstring Parent(const std::wstring& folder) {
  UniqueHeapString parent(PathParent(folder.c_str()));
  if (!parent) throw std::bad_alloc();
  return std::wstring(parent.get());
}

std::wstring LastComponent(const std::wstring& folder) { return PathFileNamePart(folder.c_str()); }

}  // namespace

std::wstring DeriveSuiteDir(const std::wstring& setupDir) {
  if (setupDir.empty()) return std::wstring();
  const std::wstring name = LastComponent(setupDir);
  if (name == L"PackDesk") return Parent(setupDir);
  if (name == product::kSuiteFolderName) return setupDir;
  if (name == L"SML") return Parent(Parent(setupDir));
  const std::wstring parent = Parent(setupDir);
  if (parent != setupDir && LastComponent(parent) == product::kSuiteFolderName) return parent;
  return std::wstring();
}

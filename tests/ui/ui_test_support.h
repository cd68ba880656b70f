// Shared by the window tests: the kit started from the built skin archive, a scratch HKCU, message
// pumping and clicks delivered as real mouse messages at a control's centre.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ui/kit/kit_win.h"
#include "ui/kit/kit_window_win.h"

namespace ui_test {

// The built skin archive of this test tree (a Windows path).
std::wstring SkinZipPath();

// Opens the skin archive and starts the kit at the given scale (100 = the display's 96 DPI).
void StartKitForTest(int percent = 100);

// Maps HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE onto fresh scratch keys for the process.
class ScratchRegistry {
 public:
  ScratchRegistry();
  ~ScratchRegistry();
  HKEY Hkcu() const { return hkcu_; }
  HKEY Hklm() const { return hklm_; }

 private:
  std::wstring path_;
  HKEY hkcu_ = nullptr;
  HKEY hklm_ = nullptr;
};

// Dispatches every queued message of this thread; WM_QUIT is counted, not acted on.
void Pump();
int QuitCount();

// Mouse messages at the centre of a control (laid out first), as a click of the left button.
void Click(ui::Window* window, const std::wstring& controlName);
// The same at a client point.
void ClickAt(HWND hwnd, POINT client);
POINT CenterOf(ui::Window* window, const std::wstring& controlName);

std::wstring TextOf(ui::Window* window, const std::wstring& controlName);

// A fresh folder under the temporary folder, removed by the destructor (with what it holds).
class TempFolder {
 public:
  explicit TempFolder(const std::wstring& name);
  ~TempFolder();
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

}  // namespace ui_test

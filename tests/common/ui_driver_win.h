// Driving the UI kit's windows in a test: the kit started from the built skin archive, message
// pumping, and clicks delivered as real mouse messages at a control's centre. Compiled into each
// program that uses it (target ondrel_test_ui_driver), which links the kit itself.
#pragma once

#include <windows.h>

#include <string>

#include "ui/kit/kit_win.h"
#include "ui/kit/kit_window_win.h"

namespace test_support {

// The built skin archive of this test tree (a Windows path).
std::wstring SkinZipPath();

// Opens the skin archive and starts the kit at the given scale (100 = the display's 96 DPI).
void StartKitForTest(int percent = 100);

// Dispatches every queued message of this thread; WM_QUIT is counted, not acted on.
void Pump();
int QuitCount();

// Mouse messages at the centre of a control (laid out first), as a click of the left button.
void Click(ui::Window* window, const std::wstring& controlName);
// The same at a client point.
void ClickAt(HWND hwnd, POINT client);
POINT CenterOf(ui::Window* window, const std::wstring& controlName);

std::wstring TextOf(ui::Window* window, const std::wstring& controlName);

}  // namespace test_support

// Our UI kit: the skin archive, the theme, the language table and (in kit_window_win.h and
// kit_controls_win.h) layered windows built from the skin's layouts. Everything runs on the UI thread,
// except LanguageTable lookups, which only read the table loaded at start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/kit/language_table.h"
#include "ui/kit/skin_archive.h"
#include "ui/kit/theme.h"

namespace ui {

class Control;
// Makes a control for an element name the kit does not know; nullptr to skip the element.
using CreateControlCallback = Control* (*)(const std::wstring& elementName);

// Opens the zip stored as the resource (type, id) of the process module as the kit's skin archive.
bool OpenSkinZip(const wchar_t* type, int id, const char* password);
// Opens a zip file from disk as the skin archive (tests and tools; the setup uses the resource).
bool OpenSkinZipFile(const std::wstring& path, const char* password);

// Starts the kit: root folder in the archive, theme and language folders under it. Loads
// global.xml and gdstrings.ini, starts GDI+ and, with adaptDpi, makes the process DPI aware.
bool StartKit(const std::wstring& root, CreateControlCallback callback, bool adaptDpi,
              const std::wstring& theme, const std::wstring& language);
// Closes the skin archive, forgets the theme and texts and stops GDI+.
void StopKit();

// The archive path of the theme folder ("resources/themes/default/"), once started.
const std::string& ThemeFolder();
// Display scale in percent (100 at 96 DPI); 100 when DPI adaptation is off.
int DpiPercent();
// Pixels at 96 DPI -> pixels at the display's scale.
int Scale(int pixels);
// Tests: render as if the display had this scale (100, 150, 200...); 0 returns to the display's.
void SetDpiPercentForTesting(int percent);

CreateControlCallback GetCreateControlCallback();

// Tests under an X server without a window manager: windows are shown without taking the
// foreground (there, hiding an active window waits two seconds for a focus change).
void SetShowWithoutActivationForTesting(bool on);
bool ShowWithoutActivation();

}  // namespace ui

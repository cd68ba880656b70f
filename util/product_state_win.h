// The setup's own identity and the product's recorded state: setup path and version, install
// channels and installed version under HKEY_CURRENT_USER, and the registry value functions they use.
#pragma once

#include <windows.h>

#include <string>

#include "util/product_names.h"

// Full path of the setup executable; empty when it does not fit 260 characters.
std::wstring GetSetupPath();
// The setup's "%d.%d.%d.%d" file version, cached once non-empty.
std::wstring GetSetupVersion();
// Config "newChannel" / "channel" and the uninstall entry's "DisplayVersion"; empty when missing.
std::wstring GetNewChannel();
std::wstring GetChannel();
std::wstring GetInstalledVersion();
void SetNewChannel(const wchar_t* channel);
void SetChannel(const wchar_t* channel);

// A value of at most 511 characters as text (type not tested); false and out untouched for a NULL
// root, an empty subkey or any read failure.
bool RegQueryStringValue(const wchar_t* subkey, const wchar_t* name, std::wstring& out,
                         HKEY root = HKEY_CURRENT_USER);
// REG_DWORD; false for a NULL root or an empty subkey. Creates a missing key.
bool RegSetDwordValue(const wchar_t* subkey, const wchar_t* name, DWORD value, HKEY root = HKEY_CURRENT_USER);
// REG_SZ of the characters without the terminating NUL (length x 2 bytes); false for a NULL root
// or an empty subkey. A NULL name writes the key's default value. Creates a missing key.
bool RegSetStringValue(const wchar_t* subkey, const wchar_t* name, const wchar_t* text,
                       HKEY root = HKEY_CURRENT_USER);

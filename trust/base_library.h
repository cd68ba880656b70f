// Loader of the maker's base library and its signer query.
#pragma once

#include <windows.h>

#include <string>

// The base library's file: beside the setup, else in the security suite's folder; empty when none.
std::wstring GetBaseLibraryPath();
// Loads the base library once per process; the result of that one attempt.
bool LoadBaseLibrary(const wchar_t* path);
// Loads a library of the maker when it is already loaded, the self-protection driver vouches for
// the process, or it carries a valid or expired trailer or certificate signature.
HMODULE LoadTrustedLibrary(const wchar_t* path);
// Valid or expired signature; *kind receives its kind (-1 on every false answer).
bool VerifyFileSignature(const wchar_t* path, int* kind);
// The signer code of a file from the base library (4: signed by the maker).
int QueryFileSigner(const wchar_t* path, int* code);

// The one query of the self-protection driver: does it vouch for this process?
bool SelfProtectionVouchesForProcess();
// Tests replace the driver query (no driver exists on test machines); null restores the real one.
void SetSelfProtectionQueryForTesting(bool (*query)());

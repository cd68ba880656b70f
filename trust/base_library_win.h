// Loader of the maker's base library and its signer query.
#pragma once

#include <windows.h>

#include <string>

// The signer interface of the base library's objects (implemented by the base library; external
// linkage, so the compiler cannot assume no implementation exists).
struct IFileSigner {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(const GUID& iid, void** out) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
  virtual int STDMETHODCALLTYPE Open(const wchar_t* path, DWORD flags) = 0;
  virtual void STDMETHODCALLTYPE Unused0() = 0;
  virtual void STDMETHODCALLTYPE Unused1() = 0;
  virtual void STDMETHODCALLTYPE Unused2() = 0;
  virtual void STDMETHODCALLTYPE Unused3() = 0;
  virtual void STDMETHODCALLTYPE Unused4() = 0;
  virtual void STDMETHODCALLTYPE Unused5() = 0;
  virtual void STDMETHODCALLTYPE Unused6() = 0;
  virtual void STDMETHODCALLTYPE Unused7() = 0;
  virtual void STDMETHODCALLTYPE Unused8() = 0;
  virtual void STDMETHODCALLTYPE Unused9() = 0;
  virtual void STDMETHODCALLTYPE Unused10() = 0;
  virtual void STDMETHODCALLTYPE Unused11() = 0;
  virtual void STDMETHODCALLTYPE Unused12() = 0;
  virtual void STDMETHODCALLTYPE Unused13() = 0;
  virtual void STDMETHODCALLTYPE Unused14() = 0;
  virtual void STDMETHODCALLTYPE Unused15() = 0;
  virtual void STDMETHODCALLTYPE Unused16() = 0;
  virtual int STDMETHODCALLTYPE GetAttribute(DWORD index, DWORD* value) = 0;
};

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

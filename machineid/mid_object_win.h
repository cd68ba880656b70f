// The identity object that hands out m2, with its COM-style interfaces.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace machineid {

// {6C0B7E2A-3F1D-4B8E-9A57-2E4C1D8F0B93}
constexpr GUID IID_INewMID = {0x6c0b7e2a, 0x3f1d, 0x4b8e, {0x9a, 0x57, 0x2e, 0x4c, 0x1d, 0x8f, 0x0b, 0x93}};
// {A41F5C08-7B62-4D3E-8C19-5F0E2B7D6A14}
constexpr GUID IID_IExtend = {0xa41f5c08, 0x7b62, 0x4d3e, {0x8c, 0x19, 0x5f, 0x0e, 0x2b, 0x7d, 0x6a, 0x14}};

struct IExtend : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved3(DWORD, DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4(DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5(DWORD, DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6(DWORD, DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7(DWORD, DWORD, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8(DWORD, DWORD, DWORD, DWORD) = 0;
  virtual ~IExtend() = default;
};

struct INewMID : public IUnknown {
  // m2 with its terminator, cut to fit count characters.
  virtual HRESULT STDMETHODCALLTYPE GetMID(wchar_t* out, DWORD count) = 0;
};

// The process-wide identity object, built on first use.
INewMID* GetMachineIdObject();

}  // namespace machineid

// Structured storage as the graph's save uses it: StgCreateDocfile makes a
// new compound file (version 3, 512-byte sectors) with streams at its root.
// The storage is transacted: nothing is written before Commit, which writes
// the whole file under a temporary name in the target's folder and renames
// it over the target, so a file appears whole or not at all; a storage
// released without Commit leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_com.h"

struct IEnumSTATSTG;
using SNB = LPWSTR*;

struct IStorage : IUnknown {
  static constexpr GUID kIID{0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  using TVXBase = IUnknown;
  virtual HRESULT CreateStream(LPCWSTR pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                               IStream** ppstm) = 0;
  virtual HRESULT OpenStream(LPCWSTR pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2, IStream** ppstm) = 0;
  virtual HRESULT CreateStorage(LPCWSTR pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                IStorage** ppstg) = 0;
  virtual HRESULT OpenStorage(LPCWSTR pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                              DWORD reserved, IStorage** ppstg) = 0;
  virtual HRESULT CopyTo(DWORD ciidExclude, const GUID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) = 0;
  virtual HRESULT MoveElementTo(LPCWSTR pwcsName, IStorage* pstgDest, LPCWSTR pwcsNewName, DWORD grfFlags) = 0;
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) = 0;
  virtual HRESULT DestroyElement(LPCWSTR pwcsName) = 0;
  virtual HRESULT RenameElement(LPCWSTR pwcsOldName, LPCWSTR pwcsNewName) = 0;
  virtual HRESULT SetElementTimes(LPCWSTR pwcsName, const TVXFileTime* pctime, const TVXFileTime* patime,
                                  const TVXFileTime* pmtime) = 0;
  virtual HRESULT SetClass(REFCLSID clsid) = 0;
  virtual HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};

constexpr DWORD STGM_TRANSACTED = 0x10000;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr HRESULT STG_E_PATHNOTFOUND = HRESULT(0x80030003u);
constexpr HRESULT STG_E_FILEALREADYEXISTS = HRESULT(0x80030050u);
constexpr HRESULT STG_E_REVERTED = HRESULT(0x80030102u);

// A new compound file at pwcsName (UTF-8 path). Only STGM_CREATE with write
// access is supported; a folder that does not exist or cannot be written,
// or a target that is a folder, fails at once and creates nothing.
HRESULT StgCreateDocfile(LPCWSTR pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);

// The bytes of a compound file holding the streams (name, content) at its
// root, in that order; names of at most 31 characters (UTF-8).
std::vector<uint8_t> VXCompoundFileBytes(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& Streams);

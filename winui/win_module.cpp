/*
 * Simulates loadable modules. Each module is held in a registry under a lowercased name that ends
 * in ".dll", and it maps entry names to functions of this program and counts its uses. LoadLibrary
 * raises that count and FreeLibrary lowers it. GetModuleHandleW finds a module only while the
 * count is above zero, and GetProcAddress looks entries up by name. A handle is the address of the
 * module's record in the registry. The VXModules functions let a test driver add or replace
 * modules, hide a whole module from loading or hide single entries, and undo the hiding; every
 * path holds gModLock.
 */
#include "winui/win_module.h"

#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <unistd.h>

#include "platform/win_clock.h"
#include "platform/win_module.h"
#include "platform/win_sysdir.h"
#include "winui/gdi.h"
#include "winui/gdiplus.h"
#include "winui/win_gesture.h"

namespace {

// Entries maps an exported name to the function; Uses is LoadLibrary calls less FreeLibrary calls
// and never drops below zero.
struct Module {
  std::string Name;
  std::map<std::string, FARPROC> Entries;
  int Uses = 0;
};

std::mutex gModLock;
std::set<std::string> gRemoved;
// The key is the module's Key() followed by "!" and the entry name, as written by RemoveEntry and
// checked by GetProcAddress.
std::set<std::string> gRemovedEntries;  // "module!entry"

// Lowercases the name and adds ".dll" if it is missing: "USER32" and "User32.DLL" both become
// "user32.dll".
std::string Key(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (s.size() < 4 || s.compare(s.size() - 4, 4, ".dll") != 0) s += ".dll";
  return s;
}

// Turns any function pointer into FARPROC. A caller must cast the result back to the function's
// exact type before calling it.
template <class F>
FARPROC Entry(F f) {
  return reinterpret_cast<FARPROC>(f);
}

// Built once, on the first call, and never destroyed. The map's nodes do not move, so a module's
// address can serve as its handle for the life of the program.
std::map<std::string, Module>& Modules() {
  static auto* m = [] {
    auto* t = new std::map<std::string, Module>();
    Module& u = (*t)["user32.dll"];
    u.Name = "User32.dll";
    u.Entries = {{"GetGestureInfo", Entry(&GetGestureInfo)},
                 {"CloseGestureInfoHandle", Entry(&CloseGestureInfoHandle)},
                 {"SetGestureConfig", Entry(&SetGestureConfig)},
                 {"UnregisterTouchWindow", Entry(&UnregisterTouchWindow)}};
    Module& k = (*t)["kernel32.dll"];
    k.Name = "Kernel32.dll";
    k.Entries = {{"GetTickCount64", Entry(&GetTickCount64)}};
    Module& g = (*t)["msimg32.dll"];
    g.Name = "MSIMG32.DLL";
    g.Entries = {{"GradientFill", Entry(&GradientFill)}, {"AlphaBlend", Entry(&AlphaBlend)}};
    Module& p = (*t)["gdiplus.dll"];
    p.Name = "gdiplus.dll";
    p.Entries = {
        {"GdiplusStartup", Entry(&GdiplusStartup)},
        {"GdiplusShutdown", Entry(&GdiplusShutdown)},
        {"GdipCreateFromHDC", Entry(&GdipCreateFromHDC)},
        {"GdipCreateFromHDC2", Entry(&GdipCreateFromHDC2)},
        {"GdipDeleteGraphics", Entry(&GdipDeleteGraphics)},
        {"GdipSetSmoothingMode", Entry(&GdipSetSmoothingMode)},
        {"GdipSetCompositingMode", Entry(&GdipSetCompositingMode)},
        {"GdipSetCompositingQuality", Entry(&GdipSetCompositingQuality)},
        {"GdipSetTextRenderingHint", Entry(&GdipSetTextRenderingHint)},
        {"GdipRotateWorldTransform", Entry(&GdipRotateWorldTransform)},
        {"GdipTranslateWorldTransform", Entry(&GdipTranslateWorldTransform)},
        {"GdipResetWorldTransform", Entry(&GdipResetWorldTransform)},
        {"GdipCreatePen1", Entry(&GdipCreatePen1)},
        {"GdipDeletePen", Entry(&GdipDeletePen)},
        {"GdipSetPenColor", Entry(&GdipSetPenColor)},
        {"GdipSetPenWidth", Entry(&GdipSetPenWidth)},
        {"GdipSetPenDashStyle", Entry(&GdipSetPenDashStyle)},
        {"GdipSetPenLineJoin", Entry(&GdipSetPenLineJoin)},
        {"GdipCreateSolidFill", Entry(&GdipCreateSolidFill)},
        {"GdipCreateHatchBrush", Entry(&GdipCreateHatchBrush)},
        {"GdipDeleteBrush", Entry(&GdipDeleteBrush)},
        {"GdipDrawLine", Entry(&GdipDrawLine)},
        {"GdipDrawLinesI", Entry(&GdipDrawLinesI)},
        {"GdipDrawRectangle", Entry(&GdipDrawRectangle)},
        {"GdipFillRectangle", Entry(&GdipFillRectangle)},
        {"GdipDrawEllipse", Entry(&GdipDrawEllipse)},
        {"GdipFillEllipse", Entry(&GdipFillEllipse)},
        {"GdipDrawPolygonI", Entry(&GdipDrawPolygonI)},
        {"GdipFillPolygonI", Entry(&GdipFillPolygonI)},
        {"GdipDrawPie", Entry(&GdipDrawPie)},
        {"GdipFillPie", Entry(&GdipFillPie)},
        {"GdipDrawArc", Entry(&GdipDrawArc)},
        {"GdipCreatePath", Entry(&GdipCreatePath)},
        {"GdipAddPathLine", Entry(&GdipAddPathLine)},
        {"GdipAddPathArc", Entry(&GdipAddPathArc)},
        {"GdipClosePathFigure", Entry(&GdipClosePathFigure)},
        {"GdipDrawPath", Entry(&GdipDrawPath)},
        {"GdipFillPath", Entry(&GdipFillPath)},
        {"GdipDeletePath", Entry(&GdipDeletePath)},
        {"GdipCreateFontFromDC", Entry(&GdipCreateFontFromDC)},
        {"GdipDeleteFont", Entry(&GdipDeleteFont)},
        {"GdipCreateStringFormat", Entry(&GdipCreateStringFormat)},
        {"GdipDeleteStringFormat", Entry(&GdipDeleteStringFormat)},
        {"GdipDrawString", Entry(&GdipDrawString)},
        {"GdipDisposeImage", Entry(&GdipDisposeImage)},
    };
    // Each module's display name, not its key, goes to VXAddWindowsDirectoryFile.
    for (auto& [k, mod] : *t) VXAddWindowsDirectoryFile(mod.Name);
    return t;
  }();
  return *m;
}

HMODULE HandleOf(Module& m) { return static_cast<HMODULE>(&m); }

// The search is linear, so a handle that is not a module's address gives null instead of being
// dereferenced.
Module* FromHandle(HMODULE h) {
  for (auto& [k, m] : Modules())
    if (HandleOf(m) == h) return &m;
  return nullptr;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  if (!lpLibFileName) return nullptr;
  std::lock_guard<std::mutex> l(gModLock);
  std::string k = Key(lpLibFileName);
  auto it = Modules().find(k);
  // A hidden module fails to load even though it stays registered; its use count is left as it
  // was.
  if (it == Modules().end() || gRemoved.count(k)) return nullptr;
  it->second.Uses++;
  return HandleOf(it->second);
}

HMODULE LoadLibraryA(const char* lpLibFileName) {
  if (!lpLibFileName) return nullptr;
  const std::string path = lpLibFileName;
  const size_t slash = path.find_last_of("/\\:");
  if (slash == std::string::npos) return LoadLibraryW(lpLibFileName);
  // A name with a directory part must name a host file that exists; after that only the last
  // component is looked up, e.g. "dir/gdiplus.dll" loads "gdiplus.dll".
  if (::access(path.c_str(), F_OK) != 0) return nullptr;
  const std::string name = path.substr(slash + 1);
  if (name.empty()) return nullptr;
  return LoadLibraryW(name.c_str());
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  if (!lpModuleName) return nullptr;  // the program itself
  std::lock_guard<std::mutex> l(gModLock);
  auto it = Modules().find(Key(lpModuleName));
  // A module that is registered but not loaded, or that has been freed as many times as it was
  // loaded, has no handle.
  if (it == Modules().end() || it->second.Uses == 0) return nullptr;
  return HandleOf(it->second);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  // Modules opened as data files for their resources.
  if (VXFreeModuleFile(hLibModule)) return TRUE;
  std::lock_guard<std::mutex> l(gModLock);
  Module* m = FromHandle(hLibModule);
  // Freeing never takes a module out of the registry, so its handle stays usable with
  // GetProcAddress.
  if (!m || m->Uses == 0) return FALSE;
  m->Uses--;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, const char* lpProcName) {
  if (!lpProcName) return nullptr;
  std::lock_guard<std::mutex> l(gModLock);
  Module* m = FromHandle(hModule);
  if (!m) return nullptr;
  auto it = m->Entries.find(lpProcName);
  if (it == m->Entries.end()) return nullptr;
  // Finds the key of m again to build the "module!entry" key; a hidden entry gives null even when
  // a module handle was obtained earlier.
  for (auto& [k, mm] : Modules())
    if (&mm == m && gRemovedEntries.count(k + "!" + lpProcName)) return nullptr;
  return it->second;
}

namespace VXModules {

void Register(const char* Module, const TEntries& Entries) {
  if (!Module || !*Module) return;
  {
    std::lock_guard<std::mutex> l(gModLock);
    ::Module& m = Modules()[Key(Module)];
    m.Name = Module;
    m.Entries.clear();
    for (const auto& [name, proc] : Entries) m.Entries[name] = proc;
  }
  VXAddWindowsDirectoryFile(Module);
}

void Remove(const char* Module) {
  std::lock_guard<std::mutex> l(gModLock);
  // Only later LoadLibrary calls fail; handles already handed out go on working.
  gRemoved.insert(Key(Module));
}

void RemoveEntry(const char* Module, const char* EntryName) {
  std::lock_guard<std::mutex> l(gModLock);
  gRemovedEntries.insert(Key(Module) + "!" + (EntryName ? EntryName : ""));
}

void RestoreAll() {
  // Only the hiding is undone; registered modules and use counts stay as they are.
  std::lock_guard<std::mutex> l(gModLock);
  gRemoved.clear();
  gRemovedEntries.clear();
}

}  // namespace VXModules

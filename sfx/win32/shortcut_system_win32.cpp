// Shortcuts on Windows: shell links (".lnk" files) written through the
// shell-link object, in the shell's own folders of the current user.
#include "platform/win32/win32_api.h"

#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstring>

#include "platform/path_utils.h"
#include "sfx/shortcut_system.h"

namespace {

int FolderIdOf(ShortcutPlace place) {
  switch (place) {
    case SHORTCUT_PLACE_START_MENU: return CSIDL_STARTMENU;
    case SHORTCUT_PLACE_PROGRAMS: return CSIDL_PROGRAMS;
    case SHORTCUT_PLACE_STARTUP: return CSIDL_STARTUP;
    default: return CSIDL_DESKTOPDIRECTORY;
  }
}

// The special folder's path (NAME_SIZE buffer); the item list the shell
// gave is freed through the shell's own allocator.
bool GetSpecialFolderPath(int folderId, char* path) {
  LPITEMIDLIST item = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, folderId, &item) != S_OK || item == nullptr) return false;
  const bool named = SHGetPathFromIDListA(item, path) != FALSE;
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) == S_OK && allocator != nullptr) {
    allocator->Free(item);
    allocator->Release();
  }
  return named && path[0] != 0;
}

// The target without its last component; a drive's root keeps its "\".
void WorkingFolderOf(const char* target, char* folder) {
  std::strcpy(folder, target);
  char* name = NamePartOf(folder);
  if (name == folder) {
    folder[0] = 0;
    return;
  }
  const bool driveRoot = name - folder == 3 && folder[1] == ':';
  *(driveRoot ? name : name - 1) = 0;
}

// Fills the link from the content and saves it as path.
bool SaveLink(IShellLinkA* link, const char* path, const ShortcutContent& content) {
  link->SetPath(content.Target);
  link->SetDescription(content.Description);
  if (content.IconFile[0] != 0) link->SetIconLocation(content.IconFile, 0);
  if (content.Parameters[0] != 0) link->SetArguments(content.Parameters);
  char folder[NAME_SIZE];
  WorkingFolderOf(content.Target, folder);
  if (folder[0] != 0) link->SetWorkingDirectory(folder);
  IPersistFile* file = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) || file == nullptr)
    return false;
  WCHAR widePath[MAX_PATH];
  const bool saved = MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) > 0 &&
                     SUCCEEDED(file->Save(widePath, TRUE));
  file->Release();
  return saved;
}

}  // namespace

const char* ShortcutFileExtension() { return "lnk"; }

bool GetShortcutPlaceFolder(ShortcutPlace place, char* folder) {
  if (!GetSpecialFolderPath(FolderIdOf(place), folder)) return false;
  const size_t length = std::strlen(folder);
  if (IsPathSeparator(*LastCharOf(folder))) return true;
  if (length + 1 >= NAME_SIZE) return false;
  folder[length] = '\\';
  folder[length + 1] = 0;
  return true;
}

bool WriteShortcutFile(const char* path, const ShortcutContent& content) {
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))) ||
      link == nullptr) {
    OleUninitialize();
    return false;
  }
  const bool saved = SaveLink(link, path, content);
  link->Release();
  OleUninitialize();
  return saved;
}

void NotifyShortcutFolder(ShortcutPlace place, const char* folder) {
  (void)place;
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

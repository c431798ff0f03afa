// Reads what the shortcut tests need back from the shell (tests/e2e/shortcuts_win32_test.sh):
//
//   shortcut_reader folders      the four places' folders, "ID=PATH" a line
//                                (16 desktop, 11 start menu, 2 programs, 7 startup)
//   shortcut_reader read FILE    the shell link's fields, "Key=value" a line:
//                                Path, Arguments, WorkingDirectory, Description, Icon (location,index)
//
// Exit code 0 when everything was read, 1 otherwise.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>

namespace {

int PrintFolders() {
  const int ids[] = {CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_PROGRAMS, CSIDL_STARTUP};
  for (int id : ids) {
    char path[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, path, id, FALSE)) return 1;
    std::printf("%d=%s\n", id, path);
  }
  return 0;
}

int PrintLink(IShellLinkA* link, const char* file) {
  IPersistFile* persist = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) return 1;
  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH);
  const bool loaded = SUCCEEDED(persist->Load(wide, STGM_READ));
  persist->Release();
  if (!loaded) return 1;
  char text[INFOTIPSIZE];
  int index = -1;
  link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
  std::printf("Path=%s\n", text);
  link->GetArguments(text, INFOTIPSIZE);
  std::printf("Arguments=%s\n", text);
  link->GetWorkingDirectory(text, MAX_PATH);
  std::printf("WorkingDirectory=%s\n", text);
  link->GetDescription(text, INFOTIPSIZE);
  std::printf("Description=%s\n", text);
  link->GetIconLocation(text, MAX_PATH, &index);
  std::printf("Icon=%s,%d\n", text, index);
  return 0;
}

int ReadLink(const char* file) {
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  int result = 1;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    result = PrintLink(link, file);
    link->Release();
  }
  CoUninitialize();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && lstrcmpA(argv[1], "folders") == 0) return PrintFolders();
  if (argc == 3 && lstrcmpA(argv[1], "read") == 0) return ReadLink(argv[2]);
  std::fprintf(stderr, "usage: shortcut_reader folders | read FILE\n");
  return 1;
}

// The scan of the source tree on POSIX systems: lstat/stat and readdir.
//
// Times come from st_mtim with their nanoseconds, turned into the system's
// UTC file time (100-ns units since 1601); the mode is stored whole (type and
// permission bits) under host system 3, from which the Linux module restores
// the permission bits.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "report/error_reporter.h"
#include "pack/source_scan.h"

namespace {

// Turns a list of paths into a flat list of entries to pack, walking folders depth first.
// ScanPaths looks up each given path and hands it to one Scanner, whose Add and AddFolder call
// each other down the tree and push entries into the caller's result. That Scanner lasts for the
// whole call, so its set of names catches duplicates across the given paths. A false return ends
// the scan with the error in the result.
FileTimeValue FileTimeOf(const struct stat& info) {
  return FileTimeOfUnix(static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<uint32_t>(info.st_mtim.tv_nsec));
}

// snprintf cuts the text at 2047 characters, so a very long path shortens the message.
std::string Format(const char* format, const std::string& a, const char* b = "") {
  char text[2048];
  std::snprintf(text, sizeof text, format, a.c_str(), b);
  return text;
}

class Scanner {
 public:
  Scanner(ScanResult& result, const std::vector<std::string>& excludePaths) : Result(result) {
    for (const std::string& path : excludePaths) {
      struct stat info;
      // Device and inode identify the file, so another spelling of its path or a hard link to it
      // matches too; a path that does not exist is ignored.
      if (!path.empty() && stat(path.c_str(), &info) == 0) Excluded.push_back({info.st_dev, info.st_ino});
    }
  }

  bool IsExcluded(const struct stat& info) const {
    for (const FileId& id : Excluded)
      if (id.Device == info.st_dev && id.Inode == info.st_ino) return true;
    return false;
  }

  // Keeps the first error with its exit code, and returns false so that callers can pass it
  // straight up.
  bool Fail(int code, std::string text) {
    if (Result.Error.empty()) {
      Result.Error = std::move(text);
      Result.ExitCode = code;
    }
    return false;
  }

  // One path: info describes what it leads to (links already followed).
  bool Add(const std::string& diskPath, const std::string& name, const struct stat& info) {
    // Inside a folder an excluded file is passed over without a message; ScanPaths has already
    // turned one given directly into an error.
    if (IsExcluded(info)) return true;
    if (name.find('\\') != std::string::npos)
      return Fail(EXITCODE_FATAL, Format("The name %s contains a backslash, which the module would take for a folder "
                                         "separator; rename it to pack it",
                                         name));
    if (S_ISDIR(info.st_mode)) return AddFolder(diskPath, name, info);
    if (!S_ISREG(info.st_mode)) {
      Result.Warnings.push_back(Format("%s is not a regular file or folder and is left out", diskPath));
      return true;
    }
    SourceEntry entry;
    entry.DiskPath = diskPath;
    entry.Entry.Name = name;
    entry.Entry.Size = static_cast<uint64_t>(info.st_size);
    entry.Entry.ModifiedTime = FileTimeOf(info);
    entry.Entry.HostSystem = HOST_UNIX;
    entry.Entry.Attributes = (info.st_mode & 07777) | S_IFREG;
    Push(std::move(entry));
    return true;
  }

  bool AddFolder(const std::string& diskPath, const std::string& name, const struct stat& info) {
    DIR* folder = opendir(diskPath.c_str());
    if (!folder) return Fail(EXITCODE_OPEN, Format(LoadMessage(MSG_CANNOT_OPEN), diskPath));
    std::vector<std::string> children;
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared first.
    errno = 0;
    while (const dirent* child = readdir(folder)) {
      if (std::strcmp(child->d_name, ".") != 0 && std::strcmp(child->d_name, "..") != 0)
        children.push_back(child->d_name);
    }
    // Taken before closedir, which may change errno itself.
    const bool readFailed = errno != 0;
    closedir(folder);
    if (readFailed) return Fail(EXITCODE_FATAL, Format(LoadMessage(MSG_READ_ERROR), diskPath));
    // readdir promises no order; sorting makes the entry order repeatable for the same tree.
    std::sort(children.begin(), children.end());
    const std::string prefix = (diskPath.empty() || diskPath.back() == '/') ? diskPath : diskPath + "/";
    for (const std::string& child : children) {
      const std::string childPath = prefix + child;
      // Folder "docs" gives "docs/a.txt", while a folder with an empty name gives plain "a.txt".
      const std::string childName = name.empty() ? child : name + "/" + child;
      struct stat childInfo;
      if (lstat(childPath.c_str(), &childInfo) != 0) return Fail(EXITCODE_OPEN, Format(LoadMessage(MSG_CANNOT_OPEN), childPath));
      if (S_ISLNK(childInfo.st_mode)) {
        // stat replaces the link's own data with its target's, so a link to a file is packed as
        // that file, with the target's size, mode and time.
        if (stat(childPath.c_str(), &childInfo) != 0) {
          Result.Warnings.push_back(Format("%s is a broken symbolic link and is left out", childPath));
          continue;
        }
        // Not descending here keeps a link to a parent folder from making the walk endless.
        if (S_ISDIR(childInfo.st_mode)) {
          Result.Warnings.push_back(Format("%s is a symbolic link to a folder and is not followed", childPath));
          continue;
        }
      }
      if (!Add(childPath, childName, childInfo)) return false;
    }
    // The folder's own entry after its contents (see source_scan.h); the
    // current folder itself has no name and no entry.
    if (!name.empty()) {
      SourceEntry entry;
      entry.DiskPath = diskPath;
      entry.Entry.Name = name;
      entry.Entry.IsFolder = true;
      entry.Entry.ModifiedTime = FileTimeOf(info);
      entry.Entry.HostSystem = HOST_UNIX;
      entry.Entry.Attributes = (info.st_mode & 07777) | S_IFDIR;
      Push(std::move(entry));
    }
    return true;
  }

 private:
  // A name met twice (a path given twice, or inside a folder also given)
  // is packed once.
  void Push(SourceEntry entry) {
    // Names are compared in their archive form, and the first entry wins.
    if (!Names.insert(entry.Entry.Name).second) return;
    Result.Entries.push_back(std::move(entry));
  }

  ScanResult& Result;
  std::unordered_set<std::string> Names;
  struct FileId {
    dev_t Device;
    ino_t Inode;
  };
  std::vector<FileId> Excluded;
};

}  // namespace

bool ScanPaths(const std::vector<std::string>& paths, const std::vector<std::string>& excludePaths,
               ScanResult& result) {
  Scanner scanner(result, excludePaths);
  bool warnedOutside = false;
  for (const std::string& path : paths) {
    struct stat info;
    // stat follows links, so a link to a folder is walked when given directly, unlike one met
    // inside a folder.
    if (path.empty() || stat(path.c_str(), &info) != 0)
      return scanner.Fail(EXITCODE_OPEN, Format(LoadMessage(MSG_CANNOT_OPEN), path) + ": " +
                                             (path.empty() ? "an empty name" : std::strerror(errno)));
    if (scanner.IsExcluded(info))
      return scanner.Fail(EXITCODE_FATAL, Format("%s is the archive being written and cannot be packed into it", path));
    bool warned = false;
    const std::string name = ArchiveNameOf(path, warned);
    if (warned && !warnedOutside) {
      result.Warnings.push_back("Leading \"/\" and \"..\" parts are removed from archive names");
      warnedOutside = true;
    }
    // A folder may have an empty name because its contents still get names of their own; a file
    // would have nothing to be stored under.
    if (name.empty() && !S_ISDIR(info.st_mode))
      return scanner.Fail(EXITCODE_FATAL, Format("%s gives no name to store", path));
    if (!scanner.Add(path, name, info)) return false;
  }
  return true;
}

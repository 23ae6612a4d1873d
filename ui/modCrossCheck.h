#pragma once

#include <QString>

#include <string>

// Where the cross-check finds its scripts and interpreter, and where it puts its files.
namespace modCrossCheck {

// The files of one cross-check of an ELF file: the reference dump the oracle script
// writes and the program's own dump, both compared by the diff script.
struct Files {
    std::string elf;     // the ELF file, as an absolute path
    std::string oracle;  // elf + ".oracle.json", or its place in the cache folder
    std::string own;     // elf + ".own.json", likewise
};

// The path made absolute against the current folder (without resolving links).
std::string AbsolutePath(const std::string& path);
// The folder part of an absolute path ("/" for a file in the root).
std::string ParentFolder(const std::string& absPath);
// True when files can be created in the folder.
bool FolderWritable(const std::string& folder);
// $XDG_CACHE_HOME/kestrix, or ~/.cache/kestrix when that is unset or not absolute.
std::string CacheFolder();

// The two JSON files for elf (absolute): beside it when its folder is writable;
// otherwise in cacheFolder, named after elf's whole path with every '/' as '%', so that
// system files can be checked by any user.
Files FilesFor(const std::string& elf, bool folderWritable, const std::string& cacheFolder);

// The Python 3 that runs the scripts: $KESTRIX_PYTHON when set, else /usr/bin/python3
// (the system's, with its packages), else the first python3 on PATH.
QString Interpreter();

// Where a script is looked for: next to the executable (the build tree), then the
// installed data folder (share/kestrix beside bin). The first that exists, or else the
// first place, so that the interpreter's message names where the script was expected.
QString FindScript(const QString& appDir, const QString& name);

}  // namespace modCrossCheck

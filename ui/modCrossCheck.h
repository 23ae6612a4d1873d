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

// Creates the folder and its parents (the path's bytes as they are); true when it exists.
bool MakeFolder(const std::string& folder);

// The two JSON files for elf (absolute, normalised): beside it when its folder is writable;
// otherwise in cacheFolder, named after elf's whole path with every '/' as '%' and every
// '%' as "%%25", so that system files can be checked by any user and no two paths share
// a name ("%%" comes from nothing else, since a normalised path holds no "//").
Files FilesFor(const std::string& elf, bool folderWritable, const std::string& cacheFolder);

// The most bytes a script may write into one file while checking an ELF file of elfSize
// bytes: 64 times the file plus 64 MiB, far above what any real file's description needs.
quint64 FileSizeLimit(quint64 elfSize);

// True when the path's bytes come back unchanged from a QString, the form QProcess takes
// arguments in (a name that is not valid UTF-8 does not).
bool SurvivesQString(const std::string& path);

// The Python 3 that runs the scripts: $KESTRIX_PYTHON when set, else /usr/bin/python3
// (the system's, with its packages), else the first python3 on PATH.
QString Interpreter();

// Where a script is looked for: next to the executable (the build tree), then the
// installed data folder (share/kestrix beside bin). The first that exists, or else the
// first place, so that the interpreter's message names where the script was expected.
QString FindScript(const QString& appDir, const QString& name);

}  // namespace modCrossCheck

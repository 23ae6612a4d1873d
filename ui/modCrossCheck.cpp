/*
 * Works out the paths, the size limit and the interpreter for a cross-check, keeping no state
 * between calls. FilesFor takes the writability answer and the cache folder as arguments, so it
 * only joins names and creates nothing; MakeFolder creates a folder.
 */
#include "modCrossCheck.h"

#include <kestrix/modFieldEdit.h>
#include <kestrix/support/FileSystem.h>
#include <kestrix/support/Path.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#ifndef KESTRIX_INSTALL_DATADIR
#define KESTRIX_INSTALL_DATADIR "share"
#endif

namespace modCrossCheck {

std::string AbsolutePath(const std::string& path) { return kestrix::support::AbsolutePath(path); }

std::string ParentFolder(const std::string& absPath) { return kestrix::support::ParentFolder(absPath); }

// Creating a file needs search permission (X_OK) on the folder as well as write permission.
bool FolderWritable(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

std::string CacheFolder() { return kestrix::modFieldEdit::CacheFolder(); }

bool MakeFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Asked separately, because create_directories returns false for a folder that already exists.
    return std::filesystem::is_directory(folder, ec);
}

Files FilesFor(const std::string& elf, bool folderWritable, const std::string& cacheFolder) {
    // With cache folder /c, /usr/bin/ls gives /c/%usr%bin%ls.oracle.json when /usr/bin is not
    // writable.
    const std::string base = folderWritable ? elf : cacheFolder + "/" + kestrix::modFieldEdit::CacheName(elf);
    return {elf, base + ".oracle.json", base + ".own.json"};
}

quint64 FileSizeLimit(quint64 elfSize) {
    constexpr quint64 kBase = quint64{64} << 20, kMost = ~quint64{0};
    // Tested by division first, since the product could wrap: 1 MiB gives 128 MiB, a size too
    // large gives the highest value.
    return elfSize > (kMost - kBase) / 64 ? kMost : elfSize * 64 + kBase;
}

bool SurvivesQString(const std::string& path) {
    const QByteArray bytes = QByteArray::fromStdString(path);
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

QString Interpreter() {
    const QString chosen = qEnvironmentVariable("KESTRIX_PYTHON");
    if (!chosen.isEmpty()) return chosen;
    const QString system = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(system).isExecutable()) return system;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    return onPath.isEmpty() ? QStringLiteral("python3") : onPath;
}

QString FindScript(const QString& appDir, const QString& name) {
    const QString beside = QDir(appDir).filePath(name);
    // cleanPath folds the ".." as text: /usr/bin with the default folder gives /usr/share/kestrix/
    // and the name.
    const QString installed =
        QDir::cleanPath(appDir + QStringLiteral("/../" KESTRIX_INSTALL_DATADIR "/kestrix/") + name);
    for (const QString& candidate : {beside, installed})
        if (QFileInfo(candidate).isFile()) return candidate;
    return beside;
}

}  // namespace modCrossCheck

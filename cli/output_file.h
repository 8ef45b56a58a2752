#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <memory>

// Where a command writes what it exports: the file `-o` names, which appears whole or not at
// all, or stdout (no name, or "-").
namespace cli {

class OutputFile
{
public:
    // False, having told the user why, when it cannot be opened.
    bool Open(const QString &name);
    QIODevice &Device();
    // Commits the file or flushes stdout; false with `error` saying why, the file left unwritten.
    bool Finish(QString &error);
    // Leaves the file unwritten after a failure of the caller's.
    void Cancel();
    // The file's name, or "stdout", for a message.
    QString Named() const;

private:
    QString name_;
    std::unique_ptr<QSaveFile> file_;
    QFile out_;
};

} // namespace cli

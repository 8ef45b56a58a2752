/*
 * Writes a command's output to a named file through QSaveFile, which replaces the file only when
 * the writing is committed. An empty name or "-" writes to stdout instead, through a QFile opened
 * on that stream. The expected order is Open, writes to Device, then Finish, or Cancel after a
 * failure.
 */
#include "cli/output_file.h"

#include "cli/options.h"

namespace cli {

bool OutputFile::Open(const QString &name)
{
    name_ = name;
    if (!name.isEmpty() && name != QStringLiteral("-")) {
        file_ = std::make_unique<QSaveFile>(name);
        if (!file_->open(QIODevice::WriteOnly)) {
            TellUsage(QStringLiteral("cannot write %1: %2").arg(name, file_->errorString()));
            return false;
        }
    } else if (!out_.open(stdout, QIODevice::WriteOnly)) {
        TellUsage(QStringLiteral("cannot write stdout: %1").arg(out_.errorString()));
        return false;
    }
    return true;
}

QIODevice &OutputFile::Device()
{
    return file_ ? static_cast<QIODevice &>(*file_) : out_;
}

bool OutputFile::Finish(QString &error)
{
    // For a file, commit renames the finished file into place; for stdout, flush is the only step.
    if (file_ ? file_->commit() : out_.flush())
        return true;
    error = QStringLiteral("cannot write %1: %2").arg(Named(), Device().errorString());
    return false;
}

QString OutputFile::Named() const
{
    return file_ ? name_ : QStringLiteral("stdout");
}

void OutputFile::Cancel()
{
    if (file_)
        file_->cancelWriting();
}

} // namespace cli

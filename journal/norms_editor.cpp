#include "journal/norms_editor.h"

#include "journal/stores.h"

namespace journal {

NormsEditor::NormsEditor(const QString &where) : where_(where) {}

NormsEditor::~NormsEditor() = default;

QString NormsEditor::Error() const
{
    return error_;
}

std::optional<Norms> NormsEditor::Read()
{
    error_ = QStringLiteral("not yet");
    return std::nullopt;
}

NormsEditor::Result NormsEditor::AddPoint(const QString &, const QString &)
{
    error_ = QStringLiteral("not yet");
    return Result::Failed;
}

NormsEditor::Result NormsEditor::RetirePoint(const QString &)
{
    error_ = QStringLiteral("not yet");
    return Result::Failed;
}

NormsEditor::Result NormsEditor::SaveLimits(const QList<SamplingPoint> &, const QList<LimitSet> &,
                                            qint64 *)
{
    error_ = QStringLiteral("not yet");
    return Result::Failed;
}

} // namespace journal

/*
 * Keeps a point chip on each calculator window in step with PointChoice. A Chooser parented to the
 * window refreshes, creates or deletes the chip on every Changed, finding it again by the name
 * kChooser each time. ShowVerdict finds the same chip to show a Run's verdict.
 */
#include "calculators/point_chooser.h"

#include "calculators/point_choice.h"
#include "controls/form.h"
#include "controls/point_chip.h"

#include <QPointer>
#include <QShortcut>

namespace calculators {

namespace {

constexpr const char *kChooser = "PointChooser";

// Only direct children count; a widget of that name that is not a PointChip gives null.
controls::PointChip *ChipOf(const QWidget *window)
{
    return dynamic_cast<controls::PointChip *>(
        window->findChild<QWidget *>(QString::fromLatin1(kChooser), Qt::FindDirectChildrenOnly));
}

// Keeps a window's chooser as the journal's points are: made when the first point comes,
// gone with the last.
class Chooser : public QObject
{
public:
    Chooser(controls::Form &window, const ChooserPlace &place)
        : QObject(&window), window_(window), place_(place)
    {
        connect(&PointChoice::Instance(), &PointChoice::Changed, this, &Chooser::Update);
        Update();
    }

private:
    void Update()
    {
        const PointChoice &choice = PointChoice::Instance();
        const QList<journal::SamplingPoint> points = choice.Points();
        controls::PointChip *chip = ChipOf(&window_);
        // With no points, the chip and its shortcut child go and the window looks as designed;
        // deleting a null chip does nothing.
        if (points.isEmpty()) {
            delete chip;
            return;
        }
        if (!chip) {
            chip = new controls::PointChip(&window_);
            chip->setGeometry(place_.rect);
            chip->onChosen = [](const QString &code) { PointChoice::Instance().Choose(code); };
            auto *keys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), chip);
            // Window context: Ctrl+P works from any control of this window, not from other
            // windows.
            keys->setContext(Qt::WindowShortcut);
            connect(keys, &QShortcut::activated, chip, &controls::PointChip::openMenu);
            chip->show();
        }
        QList<controls::PointChip::Option> options;
        for (const journal::SamplingPoint &point : points)
            options.append({point.code, point.name});
        const QString current = choice.Current();
        // A verdict belongs to the point it was met at.
        if (current != chip->current())
            chip->setVerdict(-1, {});
        chip->setOptions(options, current);
    }

    controls::Form &window_;
    const ChooserPlace place_;
};

} // namespace

void AttachPointChooser(controls::Form &window, const ChooserPlace &place)
{
    // Owned by the window through its QObject parent, so it needs no handle and ends with the
    // window.
    new Chooser(window, place);
}

void ShowVerdict(QWidget *window, const Verdict &verdict)
{
    controls::PointChip *chip = window ? ChipOf(window) : nullptr;
    if (!chip)
        return;
    // Level -1 with empty text is how this code clears a verdict.
    if (verdict.point.isEmpty())
        chip->setVerdict(-1, {});
    else
        chip->setVerdict(verdict.level, verdict.Text(), verdict.detail.join(u' '));
}

} // namespace calculators

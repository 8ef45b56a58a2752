#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <functional>

class QMenu;

namespace controls {

// A small flat chooser of one option among a few ("Point: B2D"), with a verdict under it (a
// coloured mark and its text: "level 2 — below 8.8"). A click, or openMenu() from a window's
// shortcut, pops up a menu of the options; it never takes the focus, so a window's Tab order stays
// its own.
class PointChip : public QAbstractButton
{
public:
    struct Option
    {
        QString code; // empty: "none"
        QString name;
    };

    explicit PointChip(QWidget *parent);

    // The options offered after "None", and the one chosen (empty for none).
    void setOptions(const QList<Option> &options, const QString &current);
    QString current() const { return current_; }

    // `level` 0 (normal, a quiet mark) to 3; below 0 nothing is shown. `detail` goes to the
    // tooltip and to a screen reader.
    void setVerdict(int level, const QString &text, const QString &detail = {});
    int level() const { return level_; }
    QString verdict() const { return verdict_; }

    // Pops up the menu under the chip; the menu is the chip's child named "PointMenu".
    void openMenu();
    // Called with the code chosen in the menu.
    std::function<void(const QString &code)> onChosen;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void describe();

    QList<Option> options_;
    QString current_;
    int level_ = -1;
    QString verdict_;
    QString detail_;
};

// The verdict's colours: a mark and a text readable on the window's face.
QColor LevelMarkColour(int level);
QColor LevelTextColour(int level);

} // namespace controls

/*
 * Implements a flat button showing the chosen point with a menu arrow and, once set, a coloured
 * verdict mark with its text. setOptions and setVerdict store state, rebuild the caption, tooltip
 * and accessible description through describe(), and repaint. A click or openMenu() builds a fresh
 * checkable menu and reports a pick through onChosen. resizeEvent shrinks the font so two rows can
 * fit, and paintEvent picks a two-row or one-row layout from the height.
 */
#include "controls/point_chip.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace controls {

namespace {

constexpr int kPad = 3;
constexpr int kMark = 9;
constexpr int kArrow = 7;

} // namespace

QColor LevelMarkColour(int level)
{
    switch (level) {
    case 0:
        return QColor(0, 128, 0);
    case 1:
        return QColor(230, 170, 0);
    case 2:
        return QColor(235, 100, 0);
    // Any level above 2 falls to red; a negative level clears the verdict, so paintEvent stops
    // before using a colour.
    default:
        return QColor(210, 0, 0);
    }
}

QColor LevelTextColour(int level)
{
    // Darker than the marks, so the words read on the button face whatever the mark's hue.
    switch (level) {
    case 0:
        return QColor(90, 90, 90);
    case 1:
        return QColor(120, 80, 0);
    case 2:
        return QColor(160, 55, 0);
    default:
        return QColor(170, 0, 0);
    }
}

PointChip::PointChip(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("PointChooser"));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Sampling point"));
    // The base is 12 pixels and regular; resizeEvent may bring it down to 10.
    QFont small = QApplication::font();
    small.setPixelSize(12);
    small.setBold(false);
    setFont(small);
    connect(this, &QAbstractButton::clicked, this, &PointChip::openMenu);
    describe();
}

void PointChip::setOptions(const QList<Option> &options, const QString &current)
{
    options_ = options;
    current_ = current;
    describe();
    update();
}

void PointChip::setVerdict(int level, const QString &text, const QString &detail)
{
    level_ = level;
    verdict_ = level < 0 ? QString() : text;
    detail_ = level < 0 ? QString() : detail;
    describe();
    update();
}

void PointChip::openMenu()
{
    // A menu still present from an earlier click is deleted first, so only one child named
    // PointMenu exists.
    delete findChild<QMenu *>(QStringLiteral("PointMenu"), Qt::FindDirectChildrenOnly);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PointMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto *group = new QActionGroup(menu);
    const auto add = [&](const Option &option, const QString &label) {
        QAction *action = menu->addAction(label);
        action->setCheckable(true);
        action->setChecked(option.code == current_);
        action->setData(option.code);
        group->addAction(action);
        // Each action captures its own code by value, so a later setOptions cannot change what it
        // reports; with onChosen unset, a pick does nothing.
        connect(action, &QAction::triggered, this, [this, code = option.code] {
            if (onChosen)
                onChosen(code);
        });
    };
    // The None entry carries an empty code, so it is checked when current_ is empty.
    add({}, QStringLiteral("&None"));
    menu->addSeparator();
    for (const Option &option : std::as_const(options_))
        add(option, option.code + QStringLiteral("\t") + option.name);
    // The chosen point is where the keyboard starts.
    for (QAction *action : menu->actions()) {
        if (action->isChecked())
            menu->setActiveAction(action);
    }
    // popup() returns at once; the choice arrives later through the action's handler.
    menu->popup(mapToGlobal(rect().bottomLeft()));
}

QSize PointChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width fits "Point: " with eight wide letters, the arrow and three pads; the height fits
    // two text rows and 6 pixels of padding.
    return {metrics.horizontalAdvance(QStringLiteral("Point: WWWWWWWW")) + kArrow + 3 * kPad,
            2 * metrics.height() + 2 * kPad};
}

void PointChip::describe()
{
    // With current "B2D" named "North" and verdict "level 2" without detail, the description reads
    // "B2D, North. Last Run: level 2".
    const QString code = current_.isEmpty() ? QStringLiteral("none") : current_;
    setText(QStringLiteral("Point: ") + code);
    QString name;
    for (const Option &option : std::as_const(options_)) {
        // If codes repeat, the last matching name is used.
        if (option.code == current_)
            name = option.name;
    }
    QString said = name.isEmpty() ? code : code + QStringLiteral(", ") + name;
    if (!verdict_.isEmpty())
        said += QStringLiteral(". Last Run: ") + (detail_.isEmpty() ? verdict_ : detail_);
    setAccessibleDescription(said);
    setToolTip(said + QStringLiteral("\nCtrl+P or a click chooses the sampling point."));
}

void PointChip::resizeEvent(QResizeEvent *event)
{
    // Where a window has only a low strip free, a smaller font keeps the point and the verdict
    // on two rows rather than squeezing both into one.
    QFont fitted = font();
    // Sizes 12, 11 and 10 are tried, keeping the first whose two rows fit. A chip 30 high allows
    // 30 - 6 + 2 = 26, so each row may be 13 high; if none fit, 10 stays.
    for (int pixels = 12; pixels >= 10; --pixels) {
        fitted.setPixelSize(pixels);
        if (2 * QFontMetrics(fitted).height() <= height() - 2 * kPad + 2)
            break;
    }
    setFont(fitted);
    QAbstractButton::resizeEvent(event);
}

void PointChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // The rectangle is shrunk by one so the 1-pixel pen stays inside; the frame darkens while
    // pressed.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setPen(isDown() ? palette().color(QPalette::Dark) : palette().color(QPalette::Mid));
    painter.drawRect(frame);

    // Vertical padding is one less than horizontal, gaining a pixel above and below for the rows.
    const QRect inside = rect().adjusted(kPad, kPad - 1, -kPad, -kPad + 1);
    const bool twoRows = inside.height() >= 2 * metrics.height();
    QRect line(inside.left(), inside.top(), inside.width(), metrics.height());

    // The point, then a small arrow that says a menu opens.
    const int pointWidth =
        twoRows ? inside.width() - kArrow - kPad
                : std::min(inside.width() - kArrow - kPad, metrics.horizontalAdvance(text()));
    const QString point = metrics.elidedText(text(), Qt::ElideRight, pointWidth);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(line.left(), line.top(), pointWidth, line.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, point);
    // The arrow follows the elided text rather than standing at a fixed place.
    const int arrowLeft = line.left() + metrics.horizontalAdvance(point) + kPad;
    // The arrow is about kArrow/2 high (3 with integer division) and is centred on the first line.
    const int arrowTop = line.top() + (line.height() - kArrow / 2) / 2;
    QPainterPath arrow;
    arrow.moveTo(arrowLeft, arrowTop);
    arrow.lineTo(arrowLeft + kArrow, arrowTop);
    arrow.lineTo(arrowLeft + kArrow / 2.0, arrowTop + kArrow / 2.0 + 0.5);
    arrow.closeSubpath();
    painter.fillPath(arrow, palette().color(QPalette::WindowText));

    if (verdict_.isEmpty())
        return;
    // With two rows the verdict fills the space below the first line; with one row it starts three
    // pads after the arrow.
    QRect area = twoRows ? QRect(inside.left(), line.bottom() + 1, inside.width(),
                                 inside.bottom() - line.bottom())
                         : QRect(arrowLeft + kArrow + 3 * kPad, inside.top(),
                                 inside.right() - arrowLeft - kArrow - 3 * kPad, inside.height());
    // The 9-pixel mark is centred on the area's first text line.
    const QRect mark(area.left(), area.top() + (metrics.height() - kMark) / 2, kMark, kMark);
    painter.fillRect(mark, LevelMarkColour(level_));
    painter.setPen(LevelTextColour(level_));
    QFont words = font();
    // Only levels above 0 are bold.
    words.setBold(level_ > 0);
    painter.setFont(words);
    area.setLeft(mark.right() + 1 + kPad);
    // Too long for its line, the level and what it is about go on lines of their own.
    // With room for one line only, the level alone: the tooltip has the rest.
    QString shown = verdict_;
    if (QFontMetrics(words).horizontalAdvance(shown) > area.width())
        shown.replace(QStringLiteral(" \u2014 "), QStringLiteral("\n"));
    if (area.height() < 2 * QFontMetrics(words).height())
        shown = shown.section(u'\n', 0, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
}

} // namespace controls

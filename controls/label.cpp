#include "controls/label.h"

#include "controls/control_spec.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

namespace controls {

namespace {

// Greedy word break: as many words as fit, at least one word per line; the blanks at a break
// belong to the line they end, so they do not push a word to the next line.
QStringList WrapLine(const QString &line, const QFontMetrics &metrics, int width)
{
    QStringList out;
    QString current;
    int i = 0;
    while (i < line.size()) {
        int end = i;
        while (end < line.size() && line[end] != u' ')
            ++end;
        while (end < line.size() && line[end] == u' ')
            ++end;
        const QString word = line.mid(i, end - i);
        const QString candidate = current + word;
        qsizetype visible = candidate.size();
        while (visible > 0 && candidate[visible - 1] == u' ')
            --visible;
        if (!current.isEmpty() && metrics.horizontalAdvance(candidate.left(visible)) > width) {
            out << current;
            current = word;
        } else {
            current = candidate;
        }
        i = end;
    }
    out << current;
    return out;
}

} // namespace

QStringList CaptionLines(const QString &text, const QFontMetrics &metrics, int wrapWidth)
{
    static const QRegularExpression kBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList paragraphs = text.split(kBreak);
    if (wrapWidth <= 0)
        return paragraphs;
    QStringList out;
    for (const QString &paragraph : paragraphs)
        out << WrapLine(paragraph, metrics, wrapWidth);
    return out;
}

Label::Label(const QString &text, unsigned flags, QWidget *parent) : QLabel(parent), flags_(flags)
{
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QLabel::setText(text);
}

void Label::setText(const QString &text)
{
    QLabel::setText(text);
    fitToText();
    update();
}

QStringList Label::lines() const
{
    return CaptionLines(text(), fontMetrics(), (flags_ & WordWrap) ? width() : 0);
}

void Label::fitToText()
{
    if (flags_ & FixedSize)
        return;
    const QFontMetrics metrics = fontMetrics();
    // An empty caption is measured as one blank, so it keeps a line's height and a blank's width.
    const QString measured = text().isEmpty() ? QStringLiteral(" ") : text();
    const QStringList all = CaptionLines(measured, metrics, (flags_ & WordWrap) ? width() : 0);
    int widest = 0;
    for (const QString &line : all)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int newWidth = (flags_ & WordWrap) ? width() : widest;
    const int newHeight = int(all.size()) * metrics.height();
    int left = x();
    if (flags_ & AlignRight)
        left += width() - newWidth;
    setGeometry(left, y(), newWidth, newHeight);
}

void Label::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

void Label::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!(flags_ & Transparent)) {
        const QWidget *holder = parentWidget() ? parentWidget() : this;
        painter.fillRect(rect(), holder->palette().color(QPalette::Button));
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    int top = 0;
    for (const QString &line : lines()) {
        int left = 0;
        if (flags_ & (AlignCenter | AlignRight)) {
            const int spare = width() - metrics.horizontalAdvance(line);
            left = (flags_ & AlignRight) ? spare : spare / 2;
        }
        painter.drawText(QPoint(left, top + metrics.ascent()), line);
        top += metrics.height();
    }
}

} // namespace controls

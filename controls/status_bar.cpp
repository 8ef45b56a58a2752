/*
 * Builds a row of text panels from a table, draws each panel as a sunken box holding its text, and
 * keeps the bar along its parent's bottom edge. The constructor copies the table and installs
 * itself as an event filter on the parent. When the parent is resized, eventFilter calls dock,
 * which resizes the bar, and resizeEvent then moves the size grip into the bottom-right corner.
 * panelRect is the one source of panel geometry, used both for painting and for repainting a
 * single panel. While a notice is non-empty it replaces the first panel's text, and event shows
 * its tooltip.
 */
#include "controls/status_bar.h"

#include "controls/bevel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QToolTip>

namespace controls {

namespace {

// Each panel's right edge stops kGap short of where the next panel starts, and every panel begins
// kGap below the bar's top.
constexpr int kGap = 2;   // between panels, and above them
constexpr int kInset = 3; // text from a panel's border

} // namespace

StatusBar::StatusBar(std::span<const StatusPanel> panels, QWidget *parent) : QWidget(parent)
{
    // Texts arrive as UTF-8 and are converted once here; widths and flags are kept exactly as
    // given.
    for (const StatusPanel &panel : panels)
        panels_.push_back({QString::fromUtf8(panel.text), panel.width, panel.flags});
    // The bar never takes keyboard focus, so Tab passes over it.
    setFocusPolicy(Qt::NoFocus);
    // A fixed window has equal minimum and maximum sizes by the time its controls are built.
    const QWidget *top = parent ? parent->window() : this;
    // Without a parent the bar tests its own sizes. Equal limits mean the window cannot be
    // resized, so no grip is made and grip_ stays null.
    if (top->minimumSize() != top->maximumSize())
        grip_ = new QSizeGrip(this);
    // Without this filter the bar would keep its old geometry when the parent grows. With no
    // parent there is nothing to follow.
    if (parent)
        parent->installEventFilter(this);
}

int StatusBar::panelCount() const
{
    return int(panels_.size());
}

QString StatusBar::panelText(int index) const
{
    return index >= 0 && index < panelCount() ? panels_[std::size_t(index)].text : QString();
}

void StatusBar::setPanelText(int index, const QString &text)
{
    // Setting the same text again repaints nothing.
    if (index < 0 || index >= panelCount() || panels_[std::size_t(index)].text == text)
        return;
    panels_[std::size_t(index)].text = text;
    // Only this panel's rectangle is repainted. While a notice is shown, a new text for panel 0 is
    // stored but stays hidden behind the notice.
    update(panelRect(index));
}

void StatusBar::setNotice(const QString &text, const QString &toolTip)
{
    // The tooltip is stored before the equality test, so it can change while the notice text stays
    // the same. An empty text clears it even when a tooltip is passed, so event falls back to the
    // bar's own tooltip.
    noticeToolTip_ = text.isEmpty() ? QString() : toolTip;
    if (notice_ == text)
        return;
    notice_ = text;
    // The whole bar is repainted, because a notice covers either panel 0 or the full width.
    update();
}

QString StatusBar::notice() const
{
    return notice_;
}

QString StatusBar::noticeToolTip() const
{
    return noticeToolTip_;
}

bool StatusBar::event(QEvent *event)
{
    // Only a non-empty notice tooltip takes over. Every other event, including an ordinary tooltip
    // request, goes to QWidget.
    if (event->type() == QEvent::ToolTip && !noticeToolTip_.isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), noticeToolTip_, this);
        return true;
    }
    return QWidget::event(event);
}

QRect StatusBar::panelRect(int index) const
{
    // The index must be a valid panel index. A panel's left edge is the sum of the widths before
    // it. With widths 40 and 10 in a 300-wide bar, panel 0 spans x 0 to 38 (width 38) and panel 1
    // starts at 40. Because panel 1 is last, its width of 10 is ignored and it runs to 300, giving
    // a width of 260.
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += panels_[std::size_t(i)].width;
    const bool last = index == panelCount() - 1;
    const int right = last ? width() : left + panels_[std::size_t(index)].width - kGap;
    return QRect(left, kGap, right - left, height() - kGap);
}

void StatusBar::dock()
{
    // Without a parent, dock does nothing.
    if (QWidget *holder = parentWidget())
        setGeometry(0, holder->height() - height(), holder->width(), height());
}

bool StatusBar::eventFilter(QObject *watched, QEvent *event)
{
    // Only the parent's resizes move the bar. The base call returns false, so the parent still
    // receives the event.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        dock();
    return QWidget::eventFilter(watched, event);
}

void StatusBar::resizeEvent(QResizeEvent *)
{
    if (grip_) {
        // The grip keeps its preferred size and sits flush against the bottom-right corner.
        const QSize size = grip_->sizeHint();
        grip_->setGeometry(width() - size.width(), height() - size.height(), size.width(),
                           size.height());
    }
}

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // These palette colours are passed to DrawBox for the sunken border.
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // A bar without panels shows a notice as one panel across it.
    if (panels_.empty() && !notice_.isEmpty()) {
        const QRect box(0, kGap, width(), height() - kGap);
        DrawBox(painter, box, shadow, highlight);
        const QRect inside = box.adjusted(kInset, 1, -kInset, -1);
        // Clipping keeps the text inside the border.
        painter.setClipRect(inside);
        painter.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(notice_, Qt::ElideRight, inside.width()));
        return;
    }
    for (int i = 0; i < panelCount(); ++i) {
        const QRect box = panelRect(i);
        // A panel whose width is at most kGap, or a last panel in a bar narrower than the panels
        // before it, comes out zero or negative and is not drawn.
        if (box.width() <= 0)
            continue;
        DrawBox(painter, box, shadow, highlight);
        const Panel &panel = panels_[std::size_t(i)];
        Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft;
        // If both flags are set, centring wins.
        if (panel.flags & AlignCenter)
            align = Qt::AlignVCenter | Qt::AlignHCenter;
        else if (panel.flags & AlignRight)
            align = Qt::AlignVCenter | Qt::AlignRight;
        const QRect inside = box.adjusted(kInset, 1, -kInset, -1);
        // save and restore undo each panel's clip before the next panel is drawn.
        painter.save();
        painter.setClipRect(inside);
        const bool noticed = i == 0 && !notice_.isEmpty();
        QString text = noticed ? notice_ : panel.text;
        // A text wider than its panel (a notice) keeps its start, cut visibly at the end.
        if (noticed || painter.fontMetrics().horizontalAdvance(text) > inside.width()) {
            // An elided text is always left-aligned, so its start stays visible.
            align = Qt::AlignVCenter | Qt::AlignLeft;
            text = painter.fontMetrics().elidedText(text, Qt::ElideRight, inside.width());
        }
        painter.drawText(inside, int(align) | Qt::TextSingleLine, text);
        painter.restore();
        painter.setPen(palette().color(QPalette::WindowText));
    }
}

} // namespace controls

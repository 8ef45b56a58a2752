#include "controls/preload.h"

#include "controls/control_factory.h"
#include "controls/display_sync.h"
#include "controls/label.h"
#include "controls/picture_art.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <deque>

namespace controls {

namespace {

// Holds what Preload has loaded: the fonts (while a font is referenced, Qt's font cache keeps its
// engine) and the captions of the windows they were for.
class Keeper : public QObject
{
public:
    static Keeper &instance()
    {
        // Owned by the application object, so the fonts go before the font cache does.
        static QPointer<Keeper> keeper;
        if (!keeper)
            keeper = new Keeper(QCoreApplication::instance());
        return *keeper;
    }
    void keep(const QFont &font)
    {
        // Many rows share a font; one reference keeps its engine.
        if (!fonts_.contains(font))
            fonts_.append(font);
    }
    bool keeps(const QFont &font) const { return fonts_.contains(font); }
    void addForm(const QString &caption) { captions_ << caption; }
    bool hasForm(const QString &caption) const { return captions_.contains(caption); }

private:
    using QObject::QObject;
    QList<QFont> fonts_;
    QStringList captions_;
};

void PreloadFont(const QFont &font, const char *text)
{
    const QFontMetrics metrics(font);
    metrics.height(); // the engine for the common script, with its fallbacks
    // The Latin engine and its shaper; an empty caption is an edit box's, which shows figures.
    const QString caption = *text ? QString::fromUtf8(text) : QStringLiteral("0.123456789");
    const QStringList lines = CaptionLines(caption, metrics);
    for (const QString &line : lines)
        metrics.horizontalAdvance(line);
    // The glyphs rendered into the cache a window's painter uses (an opaque surface's, at the
    // screen's ratio; translation plays no part), so its first paint only copies them.
    QImage scratch(8, 8, QImage::Format_RGB32);
    scratch.setDevicePixelRatio(qApp->devicePixelRatio());
    QPainter painter(&scratch);
    painter.setFont(font);
    for (const QString &line : lines)
        painter.drawText(QPointF(0, metrics.ascent()), line);
    Keeper::instance().keep(font);
}

int pendingSteps = 0; // of every FirstPaintWatch

// Starts the steps at the window's first paint event; the paint itself comes first, since a step
// is posted behind it, and the steps wait until the display server has put it on the screen: on
// two cores, steps that start sooner take the processor from the server and delay the window.
class FirstPaintWatch : public QObject
{
public:
    FirstPaintWatch(QWidget *window, std::vector<std::function<void()>> steps)
        : QObject(window), steps_(steps.begin(), steps.end())
    {
        pendingSteps += int(steps_.size());
        window->installEventFilter(this);
    }
    ~FirstPaintWatch() override { pendingSteps -= int(steps_.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt may paint a window once before the screen shows it; the paint that counts is the
        // first one on screen.
        const QWidget *window = static_cast<QWidget *>(parent());
        if (watched == window && event->type() == QEvent::Paint && window->windowHandle() &&
            window->windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                WaitForDisplay();
                next();
            });
        }
        return false;
    }

private:
    void next()
    {
        if (steps_.empty()) {
            deleteLater();
            return;
        }
        const auto step = std::move(steps_.front());
        steps_.pop_front();
        step();
        --pendingSteps;
        QTimer::singleShot(0, this, &FirstPaintWatch::next);
    }

    std::deque<std::function<void()>> steps_;
};

} // namespace

void Preload(const FormLayout &form, std::span<const ControlRow> controls)
{
    // A new edit box lays out its text in the application's font before it takes its own.
    PreloadFont(QApplication::font(), "");
    const QFont base = FormFont(form.baseFont, QApplication::font());
    PreloadFont(base, "");
    for (const ControlRow &row : controls) {
        // A row inside a panel takes the panel's font as its base.
        QFont holder = base;
        if (row.parent)
            for (const ControlRow &panel : controls)
                if (panel.kind == Kind::Panel && qstrcmp(panel.name, row.parent) == 0)
                    holder = RowFont(panel.font, base);
        const QFont font = RowFont(row.font, holder);
        PreloadFont(font, row.text);
        for (const StatusPanel &panel : row.panels)
            PreloadFont(font, panel.text);
        if (row.picture)
            PreparePicture(QString::fromUtf8(row.picture));
        // The standard buttons' glyphs come from the factory, not from the row.
        if (row.kind == Kind::CancelButton)
            PreparePicture(QString::fromLatin1(kCancelGlyph));
        else if (row.kind == Kind::CloseButton)
            PreparePicture(QString::fromLatin1(kCloseGlyph));
    }
    if (form.icon)
        PreparePicture(QString::fromUtf8(form.icon));
    Keeper::instance().addForm(QString::fromUtf8(form.caption));
}

bool IsFontPreloaded(const QFont &font)
{
    return Keeper::instance().keeps(font);
}

bool IsFormPreloaded(const QString &caption)
{
    return Keeper::instance().hasForm(caption);
}

void RunAfterFirstPaint(QWidget *window, std::vector<std::function<void()>> steps)
{
    new FirstPaintWatch(window, std::move(steps));
}

bool StepsPending()
{
    return pendingSteps > 0;
}

} // namespace controls

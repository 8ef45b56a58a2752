/*
 * Turns one layout-table row into a live Qt widget. Make picks and constructs the widget class for
 * the row's kind, and CreateControl then names it, sets its mouse and focus behaviour, font, text
 * colour and geometry, and finally lets labels fit their text and status bars dock. IsDrawn and
 * TakesFocus sort kinds so the window builder can order creation and the Tab chain. RowFont and
 * FormFont merge a row's or a window's font spec onto an inherited QFont.
 */
#include "controls/control_factory.h"

#include "controls/bevel.h"
#include "controls/glyph_button.h"
#include "controls/label.h"
#include "controls/panel.h"
#include "controls/picture.h"
#include "controls/picture_button.h"
#include "controls/push_button.h"
#include "controls/shape.h"
#include "controls/status_bar.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace controls {

namespace {

// Null pointers in a row mean no text, so they become a null QString instead of reaching fromUtf8.
QString Utf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

void SetTextColour(QWidget *w, QRgb colour)
{
    // A row whose colour is kNone keeps the palette inherited from its host.
    if (colour == colours::kNone)
        return;
    QPalette palette = w->palette();
    // All three text roles are set because labels draw with WindowText, glyph buttons with
    // ButtonText and edit boxes with Text, so one colour covers whichever role the widget reads.
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, QColor::fromRgba(colour));
    w->setPalette(palette);
}

QWidget *Make(const ControlRow &row, QWidget *host, QDialog *form)
{
    switch (row.kind) {
    case Kind::Label:
        return new Label(Utf8(row.text), row.flags, host);
    case Kind::Shape:
    case Kind::RoundShape:
        // A shape row with no fill colour is painted white.
        return new Shape(row.fill == colours::kNone ? QColor(Qt::white)
                                                    : QColor::fromRgba(row.fill),
                         row.kind == Kind::RoundShape, host);
    case Kind::LoweredBox:
    case Kind::RaisedBox:
    case Kind::RaisedFrame:
        return new Bevel(row.kind, host);
    case Kind::Picture:
    case Kind::StretchedPicture:
        return new Picture(Utf8(row.picture), row.kind == Kind::StretchedPicture, host);
    case Kind::PictureButton:
        return new PictureButton(Utf8(row.picture), Utf8(row.text), host);
    case Kind::Edit:
        return new QLineEdit(host);
    case Kind::PushButton:
        return new PushButton(Utf8(row.text), host);
    case Kind::GlyphButton:
        // Only the GlyphLeft bit of the row's flags is used for glyph buttons.
        return new GlyphButton(Utf8(row.text), Utf8(row.picture), row.flags & GlyphLeft, host);
    // The standard buttons ignore the row's text and picture; Cancel rejects the dialog, giving
    // the Rejected result.
    case Kind::CancelButton: {
        auto *button = new GlyphButton(QStringLiteral("Cancel"), QString::fromLatin1(kCancelGlyph),
                                       true, host);
        QObject::connect(button, &QAbstractButton::clicked, form, &QDialog::reject);
        return button;
    }
    case Kind::CloseButton: {
        auto *button =
            new GlyphButton(QStringLiteral("&Close"), QString::fromLatin1(kCloseGlyph), true, host);
        // Close only closes the form and sets no dialog result.
        QObject::connect(button, &QAbstractButton::clicked, form, &QWidget::close);
        return button;
    }
    case Kind::Panel:
        return new Panel(host);
    case Kind::StatusBar:
        return new StatusBar(row.panels, host);
    }
    // Reached only for a value outside the enum, so CreateControl always has a widget to name and
    // place.
    return new QWidget(host);
}

} // namespace

bool IsDrawn(Kind kind)
{
    switch (kind) {
    case Kind::Label:
    case Kind::Shape:
    case Kind::RoundShape:
    case Kind::LoweredBox:
    case Kind::RaisedBox:
    case Kind::RaisedFrame:
    case Kind::Picture:
    case Kind::StretchedPicture:
    case Kind::PictureButton:
        return true;
    default:
        return false;
    }
}

bool TakesFocus(Kind kind)
{
    switch (kind) {
    case Kind::Edit:
    case Kind::PushButton:
    case Kind::GlyphButton:
    case Kind::CancelButton:
    case Kind::CloseButton:
        return true;
    default:
        return false;
    }
}

QFont RowFont(const Font &font, const QFont &base)
{
    QFont result = base;
    if (font.family)
        result.setFamily(QString::fromUtf8(font.family));
    if (font.pixelHeight > 0)
        result.setPixelSize(font.pixelHeight);
    // Style bits apply only when the row overrides something: a row with no family, zero height
    // and zero style keeps the base font's style, so a bold window font stays bold there.
    if (font.family || font.pixelHeight > 0 || font.style != 0) {
        result.setBold(font.style & Bold);
        result.setItalic(font.style & Italic);
        result.setUnderline(font.style & Underline);
    }
    return result;
}

QFont FormFont(const Font &font, const QFont &inherited)
{
    // After the RowFont merge the style is applied unconditionally, so a window font with style 0
    // clears bold inherited from the owner widget.
    QFont base = RowFont(font, inherited);
    base.setBold(font.style & Bold);
    base.setItalic(font.style & Italic);
    base.setUnderline(font.style & Underline);
    return base;
}

QWidget *CreateControl(const ControlRow &row, QWidget *host, QDialog *form)
{
    QWidget *w = Make(row, host, form);
    w->setObjectName(Utf8(row.name));
    if (row.accessibleName)
        w->setAccessibleName(Utf8(row.accessibleName));
    // Drawn controls pass mouse clicks through to what lies beneath; picture buttons are excluded
    // because they must receive clicks.
    if (IsDrawn(row.kind) && row.kind != Kind::PictureButton)
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A picture button, like the platform's speed buttons, keeps the focus where it was when
    // clicked, but Tab reaches it so that the keyboard alone can open every window.
    w->setFocusPolicy(TakesFocus(row.kind)              ? Qt::StrongFocus
                      : row.kind == Kind::PictureButton ? Qt::TabFocus
                                                        : Qt::NoFocus);
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        // A dialog makes its push buttons auto-default; here Enter must press nothing.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Setting the font makes a Label fit itself through its FontChange handler, before the row's
    // rectangle is applied.
    w->setFont(RowFont(row.font, host->font()));
    if (row.kind != Kind::StatusBar) // the status bar keeps the system's text colour
        SetTextColour(w, row.font.color);
    // The rectangle is relative to host, which is the panel for rows held by a panel.
    w->setGeometry(row.rect);
    // setGeometry has just replaced the size the font change fitted, so the label is fitted again
    // from its table position; a word-wrapped one now wraps at the table width.
    if (auto *label = dynamic_cast<Label *>(w))
        label->fitToText();
    else if (auto *bar = dynamic_cast<StatusBar *>(w))
        bar->dock();
    return w;
}

} // namespace controls

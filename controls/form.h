#pragma once

#include "controls/layout_row.h"

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <span>
#include <vector>

class QAbstractButton;

namespace controls {

enum class Frame
{
    FixedDialog, // fixed size, title bar with only the close box
    Sizeable,    // resizable, title bar with the system menu and close box only
};

struct FormLayout
{
    const char *caption = "";
    QPoint position;  // outer top-left corner, screen pixels
    QSize clientSize; // client area
    Frame frame = Frame::FixedDialog;
    Font baseFont = {"System", 13, 0, colours::black};
    const char *icon = nullptr; // window icon resource
};

// Base of every window: builds its controls from a layout table, keeps the rules all windows share
// (placement, fixed frame, focus in table order, no default button, Esc only for a Cancel button).
class Form : public QDialog
{
public:
    Form(const FormLayout &form, std::span<const ControlRow> controls, QWidget *owner);

    // The control named in the table, of the expected type. A missing or mistyped one is a fault
    // in the window's own code: it stops the program, in every build, naming window and control.
    template <class T> T *control(const char *name) const
    {
        T *c = findChild<T *>(QString::fromLatin1(name));
        if (!c)
            NoSuchControl(name);
        return c;
    }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    [[noreturn]] void NoSuchControl(const char *name) const;

    // Creates the rows held by `holderName` (nullptr: the window itself): drawn ones first, then
    // windowed ones, each group in table order; recurses into panels.
    void build(std::span<const ControlRow> controls, const char *holderName, QWidget *holder,
               std::vector<QWidget *> &built);

    QWidget *firstFocus_ = nullptr;     // focused when the window opens
    QAbstractButton *cancel_ = nullptr; // the button that answers Esc, if any
};

} // namespace controls

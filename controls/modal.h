#pragma once

#include <QWidget>
#include <memory>

namespace controls {

// Creates a window of class W owned by `owner`, records it in `instance` (that class's single
// instance) while it is open, shows it modally and destroys it when the modal loop ends, also when
// an error escapes it. Returns the dialog's result.
template <class W> int ShowModalWindow(W *&instance, QWidget *owner)
{
    struct Forget
    {
        W *&slot;
        ~Forget() { slot = nullptr; }
    };
    std::unique_ptr<W> window(new W(owner));
    instance = window.get();
    Forget forget{instance};
    return window->exec();
}

} // namespace controls

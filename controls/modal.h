#pragma once

#include <QPixmapCache>
#include <QWidget>
#include <memory>

namespace controls {

// Creates a window of class W owned by `owner`, records it in `instance` (that class's single
// instance) while it is open, shows it modally and destroys it when the modal loop ends, also when
// an error escapes it. Returns the dialog's result. The style's cache of drawn button faces is
// emptied when the window goes: it keeps every face in every state it has drawn, for good, and a
// closed window's would only hold memory (the owner's are drawn again as they are needed). It is
// emptied by its limit, not clear(), which would also stop Qt's timer that forgets the faces'
// names.
template <class W> int ShowModalWindow(W *&instance, QWidget *owner)
{
    struct Forget
    {
        W *&slot;
        ~Forget()
        {
            slot = nullptr;
            const int limit = QPixmapCache::cacheLimit();
            QPixmapCache::setCacheLimit(0);
            QPixmapCache::setCacheLimit(limit);
        }
    };
    std::unique_ptr<W> window(new W(owner));
    instance = window.get();
    Forget forget{instance};
    return window->exec();
}

} // namespace controls

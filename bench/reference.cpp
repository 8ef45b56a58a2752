// The bare Qt Widgets references the program is measured against: a main window of the program's
// size with as many plain labels and buttons (at the program's places, so the same clicks reach
// them) and a status bar; each of its buttons opens a bare modal dialog with as many plain
// controls as the largest calculator window. With --bare, the same main window with no controls
// at all: the least a Qt window costs. With --texts, the same controls carry the program's main
// window's own texts in its own fonts (its pictures, shapes and plates show none): what that text
// costs plain Qt. Nothing of the program's own code is used.
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRect>
#include <QStatusBar>

namespace {

// The main window's client rectangles: its drawn controls (labels, pictures, shapes, bevels)...
constexpr QRect kLabels[] = {
    {3, 0, 102, 101},   {112, 93, 335, 4},   {288, 8, 161, 83},   {294, 13, 143, 70},
    {112, 6, 170, 83},  {153, 59, 81, 20},   {117, 38, 159, 20},  {140, 15, 120, 20},
    {2, 108, 447, 261}, {19, 237, 180, 103}, {13, 230, 193, 116}, {60, 112, 110, 24},
    {312, 112, 27, 24}, {230, 243, 181, 24},
};
// ...and its buttons.
constexpr QRect kButtons[] = {
    {22, 146, 181, 33},  {22, 185, 181, 33}, {240, 148, 178, 33}, {240, 185, 177, 33},
    {238, 280, 179, 33}, {305, 19, 58, 60},  {369, 19, 58, 60},   {314, 318, 123, 47},
};

// The main window's texts and fonts, by the rectangle of the control that shows them.
struct Text
{
    QRect rect;
    const char *text;
    const char *family;
    int pixels;
    bool bold, italic, underline;
};
constexpr Text kTexts[] = {
    {{153, 59, 81, 20}, "revaluation ", "Times New Roman", 17, true, true, false},
    {{117, 38, 159, 20}, " Chemical Parameters", "Times New Roman", 17, true, true, false},
    {{140, 15, 120, 20}, "A Drum's Water ", "Times New Roman", 17, true, true, false},
    {{60, 112, 110, 24}, "Conductivity", "Times New Roman", 21, true, true, true},
    {{312, 112, 27, 24}, "pH", "Times New Roman", 21, true, true, true},
    {{230, 243, 181, 24}, "Conductivity and pH", "Times New Roman", 21, true, true, true},
    {{305, 19, 58, 60}, "About", "Times New Roman", 15, true, false, false},
    {{369, 19, 58, 60}, "Help", "Times New Roman", 15, true, false, false},
    {{314, 318, 123, 47}, "Close", "Arial", 19, true, false, false},
};
constexpr Text kStatus = {
    {}, "Kestrow Power Plant   Date: 16.12.2026 12:00:00", "Arial", 13, true, false, false};

QFont FontOf(const Text &t)
{
    QFont font(QString::fromLatin1(t.family));
    font.setPixelSize(t.pixels);
    font.setBold(t.bold);
    font.setItalic(t.italic);
    font.setUnderline(t.underline);
    return font;
}

// What `w` shows at `rect`: with --texts the main window's own text there, or none.
void Dress(QWidget *w, const QRect &rect, bool texts)
{
    if (!texts)
        return;
    QString text;
    for (const Text &t : kTexts) {
        if (t.rect == rect) {
            text = QString::fromLatin1(t.text);
            w->setFont(FontOf(t));
        }
    }
    if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(text);
    else if (auto *button = qobject_cast<QPushButton *>(w))
        button->setText(text);
}

// The largest calculator window: 21 drawn controls, 5 edit boxes, 10 buttons.
constexpr int kDialogLabels = 21;
constexpr int kDialogEdits = 5;
constexpr int kDialogButtons = 10;

void OpenDialog(QWidget *owner)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("Reference dialog"));
    dialog.setFixedSize(449, 386);
    dialog.move(159, 67);
    int slot = 0;
    auto place = [&](QWidget *w) {
        w->setGeometry(8 + (slot % 4) * 110, 8 + (slot / 4) * 36, 100, 28);
        ++slot;
    };
    for (int i = 0; i < kDialogLabels; ++i)
        place(new QLabel(QStringLiteral("Label %1").arg(i + 1), &dialog));
    for (int i = 0; i < kDialogEdits; ++i)
        place(new QLineEdit(&dialog));
    for (int i = 0; i < kDialogButtons; ++i) {
        auto *button = new QPushButton(QStringLiteral("Button %1").arg(i + 1), &dialog);
        QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
        place(button);
    }
    dialog.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Reference main window"));
    if (QCoreApplication::arguments().contains(QStringLiteral("--bare"))) {
        window.resize(453, 397);
        window.move(156, 66);
        window.show();
        return app.exec();
    }
    const bool texts = QCoreApplication::arguments().contains(QStringLiteral("--texts"));
    auto *central = new QWidget(&window);
    window.setCentralWidget(central);
    for (const QRect &r : kLabels) {
        auto *label = new QLabel(QStringLiteral("Label"), central);
        label->setGeometry(r);
        Dress(label, r, texts);
    }
    for (const QRect &r : kButtons) {
        auto *button = new QPushButton(QStringLiteral("Button"), central);
        button->setGeometry(r);
        Dress(button, r, texts);
        QObject::connect(button, &QPushButton::clicked, &window,
                         [&window] { OpenDialog(&window); });
    }
    if (texts) {
        window.statusBar()->setFont(FontOf(kStatus));
        window.statusBar()->showMessage(QString::fromLatin1(kStatus.text));
    } else {
        window.statusBar()->showMessage(QStringLiteral("Status"));
    }
    window.resize(453, 397);
    window.move(156, 66);
    window.show();
    return app.exec();
}

// The bare Qt Widgets references the program is measured against: a main window of the program's
// size with as many plain labels and buttons (at the program's places, so the same clicks reach
// them) and a status bar; each of its buttons opens a bare modal dialog with as many plain
// controls as the largest calculator window. With --bare, the same main window with no controls
// at all: the least a Qt window costs. Nothing of the program's own code is used.
#include <QApplication>
#include <QDialog>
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
    auto *central = new QWidget(&window);
    window.setCentralWidget(central);
    for (const QRect &r : kLabels)
        (new QLabel(QStringLiteral("Label"), central))->setGeometry(r);
    for (const QRect &r : kButtons) {
        auto *button = new QPushButton(QStringLiteral("Button"), central);
        button->setGeometry(r);
        QObject::connect(button, &QPushButton::clicked, &window,
                         [&window] { OpenDialog(&window); });
    }
    window.statusBar()->showMessage(QStringLiteral("Status"));
    window.resize(453, 397);
    window.move(156, 66);
    window.show();
    return app.exec();
}

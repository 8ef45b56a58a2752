#include "shell/Unit1.h"
#include "shell/start_up.h"

#include <QApplication>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    StartUp();

    auto mainWindow = std::make_unique<TForm1>(nullptr);
    Form1 = mainWindow.get();
    PreloadWindows(Form1);
    Form1->show();
    const int code = app.exec();
    Form1 = nullptr;
    return code;
}

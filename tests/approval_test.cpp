// Every window as the operator sees it, compared pixel for pixel with its approved picture in
// tests/approved/. A difference leaves NAME.actual.png and NAME.diff.png (differing pixels red) in
// the build's tests/approval/; once they have been looked at, `make approve` approves them.

#include "calculators/calculator_state.h"
#include "calculators/tests/norms_fixture.h"
#include "controls/status_bar.h"
#include "shell/Unit1.h"
#include "shell/start_up.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <iterator>
#include <memory>

namespace {

// The time of the run is no part of a window's look: its panels are filled with this in both
// pictures. Loud on purpose, so nobody takes it for the program's own colour.
const QColor kClockMask(255, 0, 255);

struct Case
{
    const char *name;       // of the approved picture
    QStringList openers;    // clicked in turn, each in the window the previous click opened
    QStringList steps;      // in the last window: "Edit1=9.2" types into Edit1, "Button1" clicks
    QList<int> clockPanels; // StatusBar1's panels that show the time
    bool notice = false;    // the picture is of the first message box the steps open
    bool points = false;    // Runs go to a journal with sampling points, B2D chosen
};

// Calculators come before the helps opened from them, so that each picture is of a first opening.
const Case kCases[] = {
    {"main", {}, {}, {2, 3}},
    {"about", {"BitBtn1"}, {}, {}},
    {"help_general", {"BitBtn2"}, {}, {}},
    {"conductivity_before",
     {"SpeedButton1"},
     {"Edit1=9.2", "Button1", "Edit2=500", "Button3", "Edit3=100", "Button5", "Edit4=1000",
      "Button7", "BitBtn1"},
     {}},
    {"conductivity_after",
     {"SpeedButton2"},
     {"Edit1=6", "Button1", "Edit4=100", "Button7", "BitBtn1"},
     {}},
    {"ph_before", {"SpeedButton3"}, {"Edit4=100", "Button7", "BitBtn1"}, {2}},
    // Run shows one notice on the chloride, answered like every box.
    {"ph_after", {"SpeedButton4"}, {"Edit1=1", "Button1", "Edit4=1000", "Button7", "BitBtn1"}, {}},
    {"help_after", {"SpeedButton2", "BitBtn2"}, {}, {}},
    {"help_ph_before", {"SpeedButton3", "BitBtn2"}, {}, {}},
    {"notice_ph_above_14", {"SpeedButton1"}, {"Edit1=15", "Button1"}, {}, true},
    // With points: the chooser beside Run, and the level the Run met.
    {"ph_before_point", {"SpeedButton3"}, {"Edit4=100", "Button7", "BitBtn1"}, {2}, false, true},
};

// Makes `window` the active window, as the operator's first click into it would.
void Activate(QWidget *window)
{
    window->activateWindow();
    QVERIFY2(QTest::qWaitFor([window] { return window->isActiveWindow(); }),
             "the window never became active");
}

// The window as drawn now. No control has keyboard focus: the pictures are of windows operated
// with the mouse, a caret blinks on a timer, and focus cues are no part of what is approved.
void Picture(QWidget *window, QImage &picture)
{
    Activate(window);
    if (QTest::currentTestFailed())
        return;
    if (QWidget *focused = window->focusWidget())
        focused->clearFocus();
    QVERIFY(!QApplication::focusWidget());
    const QPixmap pixmap = window->grab();
    QCOMPARE(pixmap.devicePixelRatio(), 1.0);
    QCOMPARE(pixmap.size(), window->size());
    picture = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

void ClockRects(const QWidget *window, const QList<int> &panels, QList<QRect> &rects)
{
    if (panels.isEmpty())
        return;
    const auto *bar = window->findChild<controls::StatusBar *>(QStringLiteral("StatusBar1"));
    QVERIFY2(bar, "no StatusBar1 holds the clock");
    for (int panel : panels) {
        QVERIFY2(panel < bar->panelCount(), "no such clock panel");
        const QRect box = bar->panelRect(panel);
        rects << QRect(bar->mapTo(window, box.topLeft()), box.size());
    }
}

void Mask(QImage &image, const QList<QRect> &rects)
{
    if (image.isNull())
        return;
    QPainter painter(&image);
    for (const QRect &rect : rects)
        painter.fillRect(rect, kClockMask);
}

// Answers every message box that opens while it lives with its first button, from a zero-delay
// timer once the box's loop runs, so that no box can hang the test; pictures the first one if
// asked to.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(bool picture) : wanted_(picture) { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

    const QImage &picture() const { return picture_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show) {
            QTimer::singleShot(0, this, [this, box = QPointer<QMessageBox>(box)] {
                if (!box || !box->isVisible())
                    return;
                if (wanted_ && picture_.isNull())
                    Picture(box, picture_);
                if (QAbstractButton *answer = box->buttons().value(0))
                    answer->click();
                else
                    box->close();
            });
        }
        return false;
    }

private:
    bool wanted_;
    QImage picture_;
};

// Clicks `openers` in turn from `window`, each from inside the modal window the previous click
// opened, hands the last window to `act`, and closes every window it opened.
void Within(QWidget *window, QStringList openers, const std::function<void(QWidget *)> &act)
{
    if (openers.isEmpty()) {
        act(window);
        return;
    }
    const QString name = openers.takeFirst();
    auto *button = window->findChild<QAbstractButton *>(name);
    QVERIFY2(button, qPrintable(name));
    bool opened = false;
    QObject scope; // drops the call below when the click opens nothing
    QTimer::singleShot(0, &scope, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == window)
            return;
        opened = true;
        Activate(modal);
        Within(modal, openers, act);
        modal->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY2(opened, qPrintable(name + QStringLiteral(" opened no window")));
}

void Act(QWidget *window, const QStringList &steps)
{
    for (const QString &step : steps) {
        const qsizetype equals = step.indexOf(u'=');
        if (equals >= 0) {
            auto *edit = window->findChild<QLineEdit *>(step.left(equals));
            QVERIFY2(edit, qPrintable(step));
            edit->clear();
            QTest::keyClicks(edit, step.mid(equals + 1));
        } else {
            auto *button = window->findChild<QAbstractButton *>(step);
            QVERIFY2(button, qPrintable(step));
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
}

bool Approving()
{
    const QByteArray approve = qgetenv("APPROVE");
    return !approve.isEmpty() && approve != "0";
}

// Compares `actual` with the approved picture `name`, clocks masked in both. Returns what differs
// and where to look, or "" when they match; when approving, writes a differing picture over the
// approved one and returns "".
QString Compare(const QString &name, QImage actual, const QList<QRect> &clocks)
{
    const QString approvedPath = QStringLiteral(APPROVED_DIR "/%1.png").arg(name);
    const QString actualPath = QStringLiteral(ACTUAL_DIR "/%1.actual.png").arg(name);
    const QString diffPath = QStringLiteral(ACTUAL_DIR "/%1.diff.png").arg(name);
    QFile::remove(actualPath);
    QFile::remove(diffPath);

    Mask(actual, clocks);
    QImage approved(approvedPath);
    const bool missing = approved.isNull();
    approved = approved.convertToFormat(QImage::Format_ARGB32);
    Mask(approved, clocks);

    const int width = qMax(actual.width(), approved.width());
    const int height = qMax(actual.height(), approved.height());
    QImage diff(width, height, QImage::Format_ARGB32);
    qsizetype differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inActual = x < actual.width() && y < actual.height();
            const bool inApproved = x < approved.width() && y < approved.height();
            const QRgb pixel = inActual ? actual.pixel(x, y) : qRgb(0, 0, 0);
            if (inActual && inApproved && pixel == approved.pixel(x, y)) {
                const int faded = 192 + qGray(pixel) / 4; // matching pixels, as a pale backdrop
                diff.setPixel(x, y, qRgb(faded, faded, faded));
            } else {
                ++differing;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    if (differing == 0)
        return {};

    if (Approving()) {
        if (!QDir().mkpath(QStringLiteral(APPROVED_DIR)) || !actual.save(approvedPath, "PNG"))
            return QStringLiteral("could not write %1").arg(approvedPath);
        qInfo("approved %s", qPrintable(approvedPath));
        return {};
    }
    if (!QDir().mkpath(QStringLiteral(ACTUAL_DIR)) || !actual.save(actualPath, "PNG") ||
        !diff.save(diffPath, "PNG"))
        return QStringLiteral("could not write %1 and %2").arg(actualPath, diffPath);
    const QString what =
        missing ? QStringLiteral("no approved picture %1").arg(approvedPath)
        : approved.size() != actual.size()
            ? QStringLiteral("%1 pixels differ from %2 (%3x%4 against %5x%6)")
                  .arg(differing)
                  .arg(approvedPath)
                  .arg(actual.width())
                  .arg(actual.height())
                  .arg(approved.width())
                  .arg(approved.height())
            : QStringLiteral("%1 pixels differ from %2").arg(differing).arg(approvedPath);
    return QStringLiteral("%1; actual: %2; differences in red: %3. "
                          "If the change is intended, `make approve` approves it.")
        .arg(what, actualPath, diffPath);
}

} // namespace

class ApprovalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void windows_data();
    void windows();

private:
    std::unique_ptr<TForm1> main_;
};

void ApprovalTest::initTestCase()
{
    StartUp();
    main_ = std::make_unique<TForm1>(nullptr);
    Form1 = main_.get();
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));

    // Pictures are approved at one device pixel per pixel and 96 dpi (set by ctest).
    QCOMPARE(main_->devicePixelRatio(), 1.0);
    QCOMPARE(main_->logicalDpiY(), 96);
    // ... and with these faces; others would make every picture differ at once.
    const QStringList dejaVu = {"Verdana", "System", "MS Sans Serif",
                                QApplication::font().family()};
    QList<std::pair<QString, QString>> faces = {{"Times New Roman", "Liberation Serif"},
                                                {"Arial", "Liberation Sans"}};
    for (const QString &family : dejaVu)
        faces.append({family, "DejaVu Sans"});
    for (const auto &[family, face] : faces) {
        const QString resolved = QFontInfo(QFont(family)).family();
        QVERIFY2(resolved == face,
                 qPrintable(family + " resolves to " + resolved + ", not " + face +
                            ": install fonts-liberation and fonts-dejavu-core"));
    }
}

void ApprovalTest::cleanupTestCase()
{
    Form1 = nullptr;
    main_.reset();
}

void ApprovalTest::init()
{
    // The records outlive every window: each picture starts from nothing saved.
    calculators::ConductivityBeforeState = {};
    calculators::ConductivityAfterState = {};
    calculators::PhBeforeState = {};
    calculators::PhAfterState = {};
}

void ApprovalTest::windows_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kCases)); ++i)
        QTest::newRow(kCases[i].name) << i;
}

void ApprovalTest::windows()
{
    QFETCH(int, index);
    const Case &shot = kCases[index];

    QTemporaryDir folder;
    std::unique_ptr<journal::Journal> journal;
    if (shot.points) {
        const QString path = folder.filePath(QStringLiteral("journal.sqlite"));
        const QString error = MakeNorms(path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        journal = std::make_unique<journal::Journal>(path);
        QVERIFY(RecordInto(journal.get()));
        calculators::PointChoice::Instance().Choose(QStringLiteral("B2D"));
    }
    const auto recordNoMore = qScopeGuard([&] {
        if (!journal)
            return;
        calculators::PointChoice::Instance().Choose({});
        calculators::SetRunJournal(nullptr);
        main_->AcknowledgeExcursion();
    });

    BoxAnswerer boxes(shot.notice);
    QImage picture;
    QList<QRect> clocks;
    Within(main_.get(), shot.openers, [&](QWidget *window) {
        Act(window, shot.steps);
        if (!shot.notice) {
            Picture(window, picture);
            ClockRects(window, shot.clockPanels, clocks);
        }
    });
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!QApplication::activeModalWidget(), "a window was left open");
    if (shot.notice)
        picture = boxes.picture();
    QVERIFY2(!picture.isNull(), "no window to picture");

    const QString difference = Compare(QString::fromLatin1(shot.name), picture, clocks);
    QVERIFY2(difference.isEmpty(), qPrintable(QString::fromLatin1(shot.name) + ": " + difference));
}

QTEST_MAIN(ApprovalTest)
#include "approval_test.moc"

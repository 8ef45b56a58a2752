#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

// Fails the running test instead of letting it wait for ever on a modal window nobody answers (a
// message box the test did not expect, an answer that never came): a modal window that stays the
// active one for more than a bound is recorded as a failure and rejected, so that its loop returns
// and the test runs on to its end. The helpers that answer boxes include it; it starts with the
// application, so it also watches the tests that expect no box at all.
class ModalWatchdog : public QObject
{
public:
    // Ten seconds: every helper answers at the next turn of the event loop, and no test looks at
    // an open window for longer than a few hundred milliseconds.
    static constexpr int kBoundMs = 10000;
    // Past this many in one run, a handler is evidently opening boxes without end: stop the run
    // rather than wait out each one.
    static constexpr int kMostRejected = 5;

    static void start()
    {
        static QPointer<ModalWatchdog> watchdog;
        if (!watchdog && QCoreApplication::instance())
            watchdog = new ModalWatchdog(QCoreApplication::instance());
    }

private:
    explicit ModalWatchdog(QObject *owner) : QObject(owner)
    {
        timer_.setInterval(250);
        connect(&timer_, &QTimer::timeout, this, &ModalWatchdog::check);
        timer_.start();
    }

    void check()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // A QPointer, not the address: a window destroyed and another made in its place is new.
        if (!modal || modal != watched_) {
            watched_ = modal;
            open_.start();
            return;
        }
        if (open_.elapsed() < kBoundMs)
            return;
        const auto *box = qobject_cast<QMessageBox *>(modal);
        const QString what = QStringLiteral("%1 \"%2\" stayed open unanswered for %3 s; rejected")
                                 .arg(QString::fromLatin1(modal->metaObject()->className()),
                                      box ? box->text() : modal->windowTitle())
                                 .arg(kBoundMs / 1000);
        if (QTest::runningTest())
            QTest::qFail(qPrintable(what), __FILE__, __LINE__);
        else
            qWarning("%s", qPrintable(what));
        if (++rejected_ >= kMostRejected)
            qFatal("%d modal windows left unanswered: stopping", rejected_);
        watched_ = nullptr;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QTimer timer_;
    QPointer<QWidget> watched_;
    QElapsedTimer open_;
    int rejected_ = 0;
};

static void StartModalWatchdog()
{
    ModalWatchdog::start();
}
Q_COREAPP_STARTUP_FUNCTION(StartModalWatchdog)

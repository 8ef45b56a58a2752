#pragma once

// Shared by the tests of the sampling point: a journal file with points and limits made as the
// journal window makes them (NormsEditor), and the calculators' Runs going into it.

#include "calculators/point_choice.h"
#include "calculators/run_journal.h"
#include "journal/journal.h"
#include "journal/norms_editor.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <memory>

// B2D: pH-before's result from 9.0 up at level 1, 8.8 at level 2, 8.5 at level 3, and sodium
// above 5 at level 1; E1: ammonia up to 1000 ppb. X9 is retired.
inline QString MakeNorms(const QString &path)
{
    journal::NormsEditor editor(path);
    using Result = journal::NormsEditor::Result;
    QList<journal::SamplingPoint> points(3);
    points[0].code = "B2D";
    points[0].name = "Boiler 2 \u2013 drum, clean compartment";
    points[1].code = "E1";
    points[1].name = "Economiser inlet";
    points[2].code = "X9";
    points[2].name = "Old line";
    const QList<journal::LimitSet> sets = {
        {.point = "B2D",
         .quantity = "ph-before",
         .limits = {"9.0", "9.6", "8.8", "9.8", "8.5", "10"},
         .reason = "drum norms"},
        {.point = "B2D",
         .quantity = "sodium",
         .limits = {"", "5", "", "20", "", "200"},
         .reason = "drum norms"},
        {.point = "E1",
         .quantity = "ammonia",
         .limits = {"0", "1000", "", "", "", ""},
         .reason = "inlet norms"},
    };
    if (editor.SaveLimits(points, sets) != Result::Done)
        return editor.Error();
    if (editor.RetirePoint("X9") != Result::Done)
        return editor.Error();
    return {};
}

// Runs go to `journal`, whose points the calculators offer once it has read them.
inline bool RecordInto(journal::Journal *journal)
{
    calculators::SetRunJournal(journal);
    return QTest::qWaitFor([] { return !calculators::PointChoice::Instance().Points().isEmpty(); },
                           10000);
}

// "Edit1=9" types 9 into Edit1, "Button1" clicks Button1.
inline void Act(QWidget &window, const QStringList &steps)
{
    for (const QString &step : steps) {
        const qsizetype equals = step.indexOf(u'=');
        if (equals >= 0) {
            auto *edit = window.findChild<QLineEdit *>(step.left(equals));
            QVERIFY2(edit, qPrintable(step));
            edit->setText(step.mid(equals + 1));
        } else {
            auto *button = window.findChild<QAbstractButton *>(step);
            QVERIFY2(button, qPrintable(step));
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
}

#pragma once

#include "journal/reader.h"
#include "shell/journal_report.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class QTimer;
class TrendChart;

namespace journal {
class Journal;
class Listing;
}

// The laboratory journal as a table, newest first, narrowed by calculator, period and note, sorted
// by any column; the selected calculator's trend; the note of an entry; print, PDF and CSV of the
// entries the filters select.
class JournalWindow : public QDialog
{
    Q_OBJECT

public:
    // Shows `journal` (nullptr: says that nothing is recorded). Reads it through a Reader of its
    // own as soon as the journal has opened its file. On a server it lists a page at a time, says
    // in its status line when the server cannot be read, and reads again when it answers.
    explicit JournalWindow(journal::Journal *journal, QWidget *parent = nullptr);
    ~JournalWindow() override;

    // What the table, the chart and the report show now.
    journal::Filter CurrentFilter() const;
    // Writes the report of the entries shown to a PDF file; the number of pages, 0 on failure.
    int SavePdf(const QString &path);

private:
    void OpenReader();
    bool ServerAway() const; // the journal's server did not answer its last attempt
    void Refresh();
    void RefreshTrend();
    void ShowStatus();
    void EditNote();
    void EditNoteAt(const QModelIndex &index);
    void Print();
    void AskPdf();
    void AskCsv();
    void Close();
    qint64 SelectedId() const;
    // Every row the model's query gives, fetched to the end.
    void FetchAll(QSqlQueryModel &model) const;
    QString PeriodText() const;
    JournalReport Report();

    QPointer<journal::Journal> journal_;
    std::unique_ptr<journal::Reader> reader_;
    journal::Listing *model_;
    int sortColumn_;
    Qt::SortOrder sortOrder_;
    bool sized_ = false;

    QLabel *status_;
    QComboBox *calculator_;
    QCheckBox *fromOn_;
    QDateEdit *from_;
    QCheckBox *toOn_;
    QDateEdit *to_;
    QLineEdit *note_;
    QTableView *table_;
    TrendChart *chart_;
    QPushButton *noteButton_;
    QTimer *refresh_;
    QTimer *trend_;
};

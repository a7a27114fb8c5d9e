#pragma once

#include "edbsqlite.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QStringList>

class EDBFlatFile;
class EDBHandle;
class KivContactList;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// Copies the old per-contact flat files into the SQLite store once, after asking.
class HistoryImport : public QObject {
    Q_OBJECT

public:
    enum Result { NoResult = 0, Finished = 1, Cancelled = 2, Failed = 3 };

    HistoryImport(KivContactList *contactList, EDBSqLite *destination);
    ~HistoryImport() override;

    // The store's initialisation step: asks and imports when the database wants it.
    static EDBSqLite::ImportRunner runner(KivContactList *contactList);

    bool importPending();
    int run();
    int result() const { return result_; }
    QDialog *dialog() const { return dialog_; }

signals:
    void finished(int result);
    // A line that does not parse; the import goes on with the next one.
    void lineSkipped(const QString &fileName, int line);

public slots:
    void readFromFiles();
    void writeToSqlite();
    void start();
    void stop(int reason = Cancelled);
    void cancel();

private:
    struct Item {
        QStringList accountIds;
        XMPP::Jid jid;
        int nextLine = 0;
    };

    void fail();
    void buildDialog();

    KivContactList *contactList_;
    QList<Item> items_;
    EDBFlatFile *source_ = nullptr;
    EDBSqLite *destination_;
    EDBHandle *sourceHandle_ = nullptr;
    EDBHandle *appendHandle_ = nullptr;
    QDateTime startTime_;
    QDateTime stopTime_;
    bool active_ = false;
    int result_ = NoResult;
    quint64 countdown_ = 0;

    QDialog *dialog_ = nullptr;
    QLabel *status_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    QPushButton *okButton_ = nullptr;
};

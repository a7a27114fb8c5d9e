#pragma once

#include "edb.h"

#include <QtCore/QFile>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTextStream>

class KivAccount;
class KivEvent;

// Writes the stored history of a contact (or of all contacts) to a text file, oldest
// first, one batch of events per answer of the store: it is driven by its handle's
// answers and never waits in a loop of its own. The handle is its own and guarded, so
// a store that goes away mid-way (the program quitting) ends the export instead of
// leaving it with a freed handle.
class HistoryExporter : public QObject {
    Q_OBJECT

public:
    // contactName names the other side of every received message; empty, each message
    // is named by its own sender's JID. ownAccount names the user when the store keeps no
    // accounts apart; otherwise each event's account does.
    HistoryExporter(EDB *store, const QString &accountId, const XMPP::Jid &jid, const QString &contactName,
        KivAccount *ownAccount, QObject *parent = nullptr);
    ~HistoryExporter() override;

    // Opens the file, emptied; false, with errorString(), when it cannot be opened.
    bool open(const QString &fileName);
    // Reads and writes the first batch; finished() follows once, later.
    void start();
    QString errorString() const { return error_; }

    static constexpr int batchSize = 1000;
    static constexpr int lineWidth = 72;

signals:
    // One batch is on its way to the file.
    void batchWritten();
    // The whole history is in the file (true), or the export stopped (false, errorString()).
    void finished(bool ok);

private:
    void readNext();
    void batchRead();
    void writeEvent(const KivEvent &event);
    void finish(bool ok, const QString &error = QString());
    void storeGone();

    QPointer<EDB> store_;
    QPointer<EDBHandle> handle_;
    QPointer<KivAccount> ownAccount_;
    QString accountId_;
    XMPP::Jid jid_;
    QString contactName_;
    QFile file_;
    QTextStream stream_;
    int offset_ = 0;
    bool done_ = false;
    QString error_;
};

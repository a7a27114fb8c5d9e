#pragma once

#include "edb.h"

#include <QtCore/QFile>
#include <QtCore/QVector>

class QTimer;

// The older history back end: one text file per contact, one event per line. It keeps no
// account apart; the SQLite store passes it a copy of every append and erase.
class EDBFlatFile : public EDB {
    Q_OBJECT

public:
    class File;

    // An empty folder means the profile's history folder.
    explicit EDBFlatFile(const HistoryAccountLookup &accounts, const QString &historyDir = QString());
    ~EDBFlatFile() override;

    QString historyDir() const { return historyDir_; }

    int featureFlags() const override;
    QList<ContactEntry> contactList(const QString &accountId, ContactType contactType) override;
    quint64 eventCount(const QString &accountId, const XMPP::Jid &jid) override;
    QString storageValue(const QString &key) override;
    void setStorageValue(const QString &key, const QString &value) override;
    int get(const QString &accountId, const XMPP::Jid &jid, const QDateTime &date, int direction, int start,
        int count) override;
    int append(
        const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event, ContactType contactType) override;
    int find(const QString &accountId, const QString &text, const XMPP::Jid &jid, const QDateTime &date,
        int direction) override;
    int erase(const QString &accountId, const XMPP::Jid &jid) override;

    static QString fileNameForJid(const QString &historyDir, const XMPP::Jid &jid);
    // The line an event is stored as (without its line feed); empty for events that have none.
    static QString formatLine(const KivEvent &event);
    static KivEvent::Ptr parseLine(const QString &line, const XMPP::Jid &jid);

    // How long an unused file stays open (30 s); tests shorten it.
    void setIdleTimeout(int ms) { idleTimeoutMs_ = ms; }
    int openFileCount() const { return files_.size(); }

protected:
    void performRequest(const Request &request) override;

private slots:
    void fileTimedOut();

private:
    File *openFileFor(const XMPP::Jid &jid);
    void removeFile(File *file);

    QString historyDir_;
    QList<File *> files_;
    int idleTimeoutMs_ = 30000;
};

// One contact's file with its line index.
class EDBFlatFile::File : public QObject {
    Q_OBJECT

public:
    File(const XMPP::Jid &jid, const QString &fileName, int idleTimeoutMs);
    ~File() override;

    XMPP::Jid jid() const { return jid_; }
    QString fileName() const { return fileName_; }
    bool isOpen() const { return opened_; }

    int lineCount();
    QString lineAt(int index);
    QDateTime dateAt(int index);
    int nearestLine(const QDateTime &date);
    int startLine(const QDateTime &date, int direction, int offset);
    bool writeEvent(const KivEvent &event);

signals:
    void timeout();

private slots:
    void timer_timeout();

private:
    void ensureIndex();
    void touch();

    XMPP::Jid jid_;
    QString fileName_;
    QFile file_;
    bool opened_ = false;
    QTimer *idleTimer_;
    QVector<qint64> lineStarts_;
    bool indexed_ = false;
};

#pragma once

#include <QtWidgets/QWidget>

class KivAccount;
class QTextBlock;

// The window of one account's raw XML traffic: new records while "Enable" is ticked,
// filtered by kind and address, the account's ring on demand, and typed XML sent as is.
// It lives as long as its account; closing it only hides it.
class XmlConsole : public QWidget {
    Q_OBJECT
public:
    explicit XmlConsole(KivAccount *account);
    ~XmlConsole() override;

    void enableLogging();
    void showRecord(bool incoming, const QString &text);
    bool filterRejects(const QString &text) const;

    // Whether the block begins a record of the view; a record's blocks follow it.
    static bool isRecordStart(const QTextBlock &block);
    // The records kept in the view; the oldest go once there are more.
    static constexpr int defaultMaximumRecords = 5000;
    void setMaximumRecords(int count);
    int maximumRecords() const;
    int recordCount() const;
    // Puts the records still waiting for the next turn of the event loop into the view.
    void flushRecords();

public slots:
    void clear();
    void updateCaption();
    void insertXml();
    void dumpRingbuf();
    void client_xmlIncoming(const QString &text);
    void client_xmlOutgoing(const QString &text);
    void xml_textReady(const QString &text);

private:
    class Private;
    Private *d;
};

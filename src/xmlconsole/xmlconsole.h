#pragma once

#include <QtWidgets/QWidget>

class KivAccount;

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

    // The records kept in the view; the oldest go once there are more.
    static constexpr int defaultMaximumRecords = 5000;
    void setMaximumRecords(int count);
    int maximumRecords() const;
    int recordCount() const;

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

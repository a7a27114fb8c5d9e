#pragma once

#include "edb.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class KivAccount;
class KivContactList;
class KivTextView;
class QTimer;
class QTextCursor;

// Turns page reads into the message view and keeps the paging state of the browser.
class DisplayProxy : public QObject {
    Q_OBJECT

public:
    enum RequestKind { PositionedPage = 1, EarliestPage = 2, LatestPage = 3, NextPage = 4, PreviousPage = 5 };
    static constexpr int pageSize = 200;

    DisplayProxy(EDB *store, KivContactList *contactList, KivTextView *view);

    // The page commands of the window; each reads one page through a new handle.
    void getEarliest(const QString &accountId, const XMPP::Jid &jid);
    void getLatest(const QString &accountId, const XMPP::Jid &jid);
    void getNext();
    void getPrevious();
    void getFromDate(const QString &accountId, const XMPP::Jid &jid, const QDateTime &start);
    void showAt(const QString &accountId, const XMPP::Jid &jid, const QDateTime &time, int direction,
        const QString &searchText, int searchOrdinal);

    // Shows the page, a few lines per turn of the event loop; updated() says it is in.
    void displayResult(const HistoryResult &result, bool reversed);
    QString contactName(KivAccount *account, const XMPP::Jid &jid) const;
    bool moveSearchCursor(int direction, int n);
    bool isInMessageBody(const QTextCursor &cursor) const;

    bool canGoBackward() const { return canGoBackward_; }
    bool canGoForward() const { return canGoForward_; }
    int direction() const { return direction_; }
    int offset() const { return offset_; }
    QDateTime startTime() const { return startTime_; }
    int requestKind() const { return requestKind_; }

    void setLegacyFormatting(bool on) { legacyFormatting = on; }
    void setUseEmoticons(bool on) { useEmoticons = on; }
    void setSentColor(const QString &color) { sentColor = color; }
    void setReceivedColor(const QString &color) { receivedColor = color; }

signals:
    void updated();
    void searchCursorMoved();

public slots:
    void handleResult();

private:
    void resetSearch();
    void read(int kind);
    // The contact's first page read from that end of the history.
    void readEnd(const QString &account, const XMPP::Jid &contact, int direction, int kind);
    // One page on in that direction, from the page shown.
    void turnPage(int towards, int kind);
    void appendLines();
    // A page still going in is not shown further.
    void stopFilling();

    QString accountId;
    XMPP::Jid jid;
    int direction_ = EDB::Backward;
    int offset_ = 0;
    QDateTime startTime_;
    int searchOrdinal = 0;
    int searchPos = -1;
    int searchDirection = 0;
    QString searchText;
    int requestKind_ = 0;
    EDB *store;
    // The events of a page name their account without holding it: an account removed
    // while the page goes in is one this list no longer has.
    QPointer<KivContactList> contactList;
    KivTextView *view;
    bool legacyFormatting = false;
    bool useEmoticons = false;
    bool canGoBackward_ = false;
    bool canGoForward_ = false;
    QString sentColor = QStringLiteral("#ff0000");
    QString receivedColor = QStringLiteral("#0000ff");
    // The page going into the view and how many of its events are in.
    QTimer *fillTimer;
    HistoryResult filling;
    bool fillingReversed = false;
    int filled = 0;
    QPointer<KivAccount> fixedOwn;
};

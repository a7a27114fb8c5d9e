#pragma once

#include "advancedwidget.h"
#include "jid.h"

#include <QtCore/QModelIndex>
#include <QtWidgets/QDialog>

#include <functional>

class DisplayProxy;
class EDB;
class HistoryContactListModel;
class HistoryContactListProxyModel;
class KivAccount;
class KivContact;
class SearchProxy;
class UserListItem;

// The history browser: one page of at most 200 messages of a contact, of all contacts
// of an account or of all accounts, with paging, dates, search, export and erasing.
class HistoryDlg : public AdvancedWidget<QDialog> {
    Q_OBJECT

public:
    // Reads and changes the history in store, which outlives the window.
    HistoryDlg(const XMPP::Jid &jid, KivAccount *account, EDB *store);
    ~HistoryDlg() override;

    // Raises the browser opened for this account and JID, or opens a new one.
    static HistoryDlg *showFor(KivAccount *account, const XMPP::Jid &jid, EDB *store);

    XMPP::Jid jid() const;
    KivAccount *account() const;
    XMPP::Jid trackedJid() const;
    EDB *historyStore() const;
    DisplayProxy *displayProxy() const { return displayProxy_; }
    SearchProxy *searchProxy() const { return searchProxy_; }
    HistoryContactListModel *contactModel() const { return contactModel_; }

    // Asks where to export to (caption, proposed name, filter); a file dialog unless
    // replaced, as tests do.
    using SaveFileChooser = std::function<QString(const QString &, const QString &, const QString &)>;
    void setSaveFileChooser(const SaveFileChooser &chooser) { saveFileChooser = chooser; }

    bool selectContactByIds(const QStringList &ids);
    bool selectContact(const QString &accountId, const XMPP::Jid &jid);
    void selectDefaultContact(const QModelIndex &preferredParent, int preferredRow);
    const UserListItem *currentRosterItem() const;

public slots:
    void openSelectedContact();
    void getLatest();
    void getEarliest();
    void getPrevious();
    void getNext();
    void getDate();
    void refresh();
    void findMessages();
    void edbFinished();
    void highlightBlocks();
    void changeAccount(const QString &accountName);
    void removeHistory();
    void exportHistory();
    void openChat();
    void doMenu();
    void removedContact(KivContact *contact);
    void optionUpdated(const QString &option);
    void autoCopy();
    void viewUpdated();
    void showFoundResult(int rows);
    void updateSearchHint();
    void startRequest();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Private;
    class Ui;

    void setupAccountsBox();
    void endRequest();
    void clearView();
    QString currentAccountId() const;

    Ui *ui;
    Private *d;
    HistoryContactListModel *contactModel_ = nullptr;
    HistoryContactListProxyModel *proxyModel_ = nullptr;
    QWidget *lastFocus = nullptr;
    DisplayProxy *displayProxy_ = nullptr;
    SearchProxy *searchProxy_ = nullptr;
    SaveFileChooser saveFileChooser;
};

namespace HistoryExport {

// Breaks a line of text into pieces of at most width characters at blanks; a word
// longer than width stands alone, unbroken.
QStringList wrapText(const QString &text, int width);

} // namespace HistoryExport

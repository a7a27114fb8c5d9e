/*
 * Holds the widgets and the state behind the event dialog, shared by the dialog's methods.
 * Pointers start out null and are filled in when the dialog is built. Showing an event writes the
 * pending request, thread and form title here, and the button slots read them back when the user
 * answers, so these members must describe the event on screen.
 */
#pragma once

#include "attachview.h"
#include "elineedit.h"
#include "eventdlg.h"
#include "iconlabel.h"
#include "iconwidget.h"
#include "kivtextview.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

class AccountLabel;
class AccountsComboBox;
class AlertIcon;
class IconSelectPopup;
class KivIcon;
class MessageWindowSettings;
class XDataWidget;

class EventDlg::Private : public QObject {
    Q_OBJECT

public:
    explicit Private(EventDlg *dialog)
        : dialog(dialog)
    {
    }

    ~Private() override;

    // Creates the button hidden; the code that shows an event decides which ones appear. The
    // dialog is the parent and deletes it.
    QPushButton *button(const QString &text, const char *name, int minWidth = 96)
    {
        auto *b = new IconButton(dialog);
        b->setText(text);
        b->setObjectName(QLatin1String(name));
        b->setMinimumWidth(minWidth);
        b->hide();
        return b;
    }

    // The buttons of a request the user grants or refuses.
    void showAuthorizationButtons()
    {
        // Quote and reply make no sense for such a request. Both answer buttons are enabled as
        // well as shown, since a previous answer may have disabled one.
        quoteButton->hide();
        replyButton->hide();
        forAll->show();
        authButton->show();
        authButton->setEnabled(true);
        denyButton->show();
        denyButton->setEnabled(true);
    }

    // The title naming the contact, unless a shown form has a title of its own.
    void showTitle(const QString &contactTitle)
    {
        // Depends on formTitle being cleared for each new event; a leftover title would hide the
        // contact's name.
        dialog->setWindowTitle(formTitle.isEmpty() ? contactTitle : formTitle);
    }

    // Offers the list of all requests from outside the roster while others than the
    // one shown wait there.
    void updateRequestListButton();

public slots:
    void ensureEditPosition()
    {
        // textCursor() returns a copy, so moving it has no effect until it is set back. The move
        // also drops a selection.
        QTextCursor cursor = editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        editor->setTextCursor(cursor);
    }

    void updateCounter() { counter->setText(QString::number(editor->getPlainText().size())); }

    void addEmoticon(const KivIcon *icon);
    void addEmoticon(const QString &text);

public:
    EventDlg *dialog;
    KivContactList *contactList = nullptr;
    // Read from init() on, over the contact list's options.
    MessageWindowSettings *settings = nullptr;
    // Becomes null when the account is destroyed while the window is open, hence the checks before
    // use.
    QPointer<KivAccount> account;

    QLabel *identityLabel = nullptr;
    QLabel *timeLabel = nullptr;
    QLabel *counter = nullptr;
    AccountsComboBox *accountChooser = nullptr;
    QComboBox *typeBox = nullptr;
    AccountLabel *accountLabel = nullptr;
    IconLabel *statusIcon = nullptr;
    ELineEdit *to = nullptr;
    QLineEdit *from = nullptr;
    QLineEdit *subject = nullptr;
    IconToolButton *urlButton = nullptr;
    IconToolButton *infoButton = nullptr;
    IconToolButton *historyButton = nullptr;
    IconToolButton *emoticonButton = nullptr;
    QPushButton *closeButton = nullptr;
    IconButton *nextButton = nullptr;
    QPushButton *quoteButton = nullptr;
    QCheckBox *forAll = nullptr;
    QPushButton *denyButton = nullptr;
    QPushButton *authButton = nullptr;
    QPushButton *sendButton = nullptr;
    QPushButton *chatButton = nullptr;
    QPushButton *replyButton = nullptr;
    QPushButton *confirmButton = nullptr;
    QPushButton *httpDenyButton = nullptr;
    QPushButton *requestListButton = nullptr;
    QPushButton *submitButton = nullptr;
    QPushButton *cancelButton = nullptr;
    KivTextView *editor = nullptr;
    AttachView *attachView = nullptr;
    QWidget *transIdRow = nullptr;
    QLineEdit *transId = nullptr;
    QWidget *formArea = nullptr;
    // Replaced by a new widget for each form shown, so do not keep this pointer across events.
    XDataWidget *formWidget = nullptr;
    QLabel *formInstructions = nullptr;
    QString formTitle;
    QPointer<IconSelectPopup> emoticonPopup;

    QTimer *lookupTimer = nullptr;
    // Compared with the next event's icon to avoid setting the same window icon twice; may be
    // null.
    const KivIcon *lastEventIcon = nullptr;
    // Meaningful while an HTTP request is shown; other events leave the old value in place.
    KivHttpAuthRequest httpRequest;
    // Filled while a roster change awaits an answer. Being empty or not decides what granting and
    // refusing act on.
    XMPP::RosterExchangeItems rosterExchangeItems;
    QString lastLookup;
    XMPP::Jid jid;
    XMPP::Jid realJid;
    // The sender of the subscription request shown; empty while none is.
    XMPP::Jid requestFrom;
    // Taken from the last message shown and sent along with replies and form answers.
    QString thread;
    QStringList completionList;
    bool composing = false;
    bool addUrlOnShow = false;
    int nextAmount = 0;
    AlertIcon *nextAlertIcon = nullptr;
    MulticastLookup multicastLookup;
};

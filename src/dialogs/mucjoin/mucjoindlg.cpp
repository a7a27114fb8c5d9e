/*
 * Asks for a room, nick and password and runs the join until the room's window takes over or the
 * join fails. doJoin() checks the fields, hands the request to the account, locks the form and
 * starts a timer. The join ends in finishJoin(), which removes the dialog, in showJoinError(),
 * which unlocks the form again, or in done() when the user gives up. While a join runs the account
 * tracks the dialog under the room's address; at other times the host does. The busy indicator
 * also serves as the mark of a pending join.
 */
#include "mucjoindlg.h"

#include "accountlabel.h"
#include "avatarfactory.h"
#include "busywidget.h"
#include "groupchatwindow.h"
#include "iconsetfactory.h"
#include "jid.h"
#include "joinbookmarks.h"
#include "joinfavorites.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "mucjoinhost.h"
#include "popupmanager.h"
#include "tabbablewidget.h"
#include "textformat.h"
#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// 90 seconds, the time without an answer after which a join is given up; setJoinTimeout() replaces
// it.
constexpr int defaultJoinTimeoutMs = 90000;

QIcon namedIcon(const char *name)
{
    const KivIcon *icon = IconsetFactory::iconPtr(QLatin1String(name));
    return icon ? icon->icon() : QIcon();
}

} // namespace

class MUCJoinDlg::Private {
public:
    explicit Private(MUCJoinDlg *dialog)
        : q(dialog)
    {
    }

    void buildForm();
    void setFormEnabled(bool enabled);
    void updateFavorites();
    void fillFromItem(QListWidgetItem *item);
    // Tells the user in a box of the dialog's own; nothing waits on it.
    void inform(const QString &text);
    // The join ended with the room's window: the room goes first among the recent ones.
    void finish(const XMPP::Jid &room);
    void closeChildDialogs();
    // The open window of the room takes the request instead of a second join.
    bool reopenWindow(const XMPP::Jid &room);

    MUCJoinDlg *const q;
    // The host and the account may go away while the dialog is open, so both are guarded pointers
    // and are tested before use.
    QPointer<MUCJoinHost> host;
    QPointer<KivAccount> account;
    // The address of the last join handed to the account, nick included. The timeout, done() and
    // finishJoin() work with it and not with the fields.
    XMPP::Jid jid;
    JoinReason reason = UserJoin;
    // Set once a bookmark join has been retried with a changed nick, so that a second conflict is
    // shown and not retried again.
    bool nickAlreadyInUse = false;
    QTimer *joinTimer = nullptr;

    QLabel *lbIdentity = nullptr;
    AccountsComboBox *cbIdent = nullptr;
    QGroupBox *gbInfo = nullptr;
    QLineEdit *leRoom = nullptr;
    QLineEdit *leHost = nullptr;
    QLineEdit *leNick = nullptr;
    QLineEdit *lePass = nullptr;
    QCheckBox *ckHistory = nullptr;
    QGroupBox *favoritesBox = nullptr;
    QListWidget *lwFavorites = nullptr;
    BusyWidget *busy = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    // Made by the constructor after buildForm(), since the button box starts with Cancel alone.
    // Code that enables or disables the form must not run before that.
    QPushButton *joinButton = nullptr;
};

// Creates the widgets and their layout only. Signals are connected and the fields filled later by
// the constructor, and the object names stay fixed whatever the language.
void MUCJoinDlg::Private::buildForm()
{
    q->setObjectName(QStringLiteral("MUCJoin"));
    q->resize(640, 800);
    q->setMinimumSize(500, 0);
    auto *main = new QVBoxLayout(q);
    main->setSpacing(6);
    main->setContentsMargins(11, 11, 11, 11);

    auto *identityRow = new QHBoxLayout;
    lbIdentity = new QLabel(MUCJoinDlg::tr("Identity:"), q);
    lbIdentity->setObjectName(QStringLiteral("lb_identity"));
    lbIdentity->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    identityRow->addWidget(lbIdentity);
    cbIdent = new AccountsComboBox(q);
    cbIdent->setObjectName(QStringLiteral("cb_ident"));
    cbIdent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    identityRow->addWidget(cbIdent);
    main->addLayout(identityRow);

    gbInfo = new QGroupBox(MUCJoinDlg::tr("Room information"), q);
    gbInfo->setObjectName(QStringLiteral("gb_info"));
    auto *grid = new QGridLayout(gbInfo);
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    const auto lineEdit = [this](const char *name, const QString &placeholder) {
        auto *edit = new QLineEdit(gbInfo);
        edit->setObjectName(QLatin1String(name));
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    leRoom = lineEdit("le_room", MUCJoinDlg::tr("Room"));
    leHost = lineEdit("le_host", MUCJoinDlg::tr("Host"));
    leNick = lineEdit("le_nick", MUCJoinDlg::tr("Nickname"));
    lePass = lineEdit("le_pass", MUCJoinDlg::tr("Password"));
    lePass->setEchoMode(QLineEdit::Password);
    grid->addWidget(leRoom, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("@"), gbInfo), 0, 1);
    grid->addWidget(leHost, 0, 2);
    grid->addWidget(leNick, 1, 0);
    grid->addWidget(lePass, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 2);
    main->addWidget(gbInfo);

    ckHistory = new QCheckBox(MUCJoinDlg::tr("Request chat history"), q);
    ckHistory->setObjectName(QStringLiteral("ck_history"));
    main->addWidget(ckHistory);

    favoritesBox = new QGroupBox(MUCJoinDlg::tr("&Favorites"), q);
    favoritesBox->setObjectName(QStringLiteral("groupBox"));
    auto *favoritesLayout = new QVBoxLayout(favoritesBox);
    lwFavorites = new QListWidget(favoritesBox);
    lwFavorites->setObjectName(QStringLiteral("lwFavorites"));
    lwFavorites->setMinimumHeight(100);
    favoritesLayout->addWidget(lwFavorites);
    main->addWidget(favoritesBox);

    auto *line = new QFrame(q);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    main->addWidget(line);

    auto *buttonRow = new QHBoxLayout;
    busy = new BusyWidget(q);
    busy->setObjectName(QStringLiteral("busy"));
    buttonRow->addWidget(busy);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Cancel, q);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonRow->addWidget(buttonBox);
    main->addLayout(buttonRow);

    // The identity box is at the top but comes last here, so that tabbing starts with the room.
    setTabOrderChain({ leRoom, leHost, leNick, lePass, ckHistory, lwFavorites, cbIdent });
}

void MUCJoinDlg::Private::setFormEnabled(bool enabled)
{
    cbIdent->setEnabled(enabled);
    gbInfo->setEnabled(enabled);
    joinButton->setEnabled(enabled);
    // A list without rows stays disabled even when the rest of the form is unlocked.
    lwFavorites->setEnabled(enabled && lwFavorites->count() > 0);
}

// Rebuilds the list for the current account and preselects the most recent room, which fills the
// fields through currentRowChanged. Signals are blocked while a room is entered, and the previous
// blocking state is put back at the end.
void MUCJoinDlg::Private::updateFavorites()
{
    // What the user typed already stays: rebuilding must not select an item for them.
    const bool keepFields = !leRoom->text().isEmpty();
    const bool wasBlocked = lwFavorites->blockSignals(keepFields);
    lwFavorites->clear();
    const JoinBookmarks bookmarks(account);
    QListWidgetItem *preselected = JoinFavorites::fill(lwFavorites,
        bookmarks.isAvailable() ? bookmarks.conferences() : QList<ConferenceBookmark>(),
        host ? host->recentRooms() : QStringList());
    const bool hasItems = lwFavorites->count() > 0;
    lwFavorites->setVisible(hasItems);
    // An empty frame would only take room.
    favoritesBox->setVisible(hasItems);
    if (hasItems)
        lwFavorites->setFocus(Qt::OtherFocusReason);
    else
        leRoom->setFocus(Qt::OtherFocusReason);
    // With signals on, this line reaches favoritesCurrentRowChanged() and overwrites all four
    // fields, so it is limited to an empty room field.
    if (preselected && leRoom->text().isEmpty())
        lwFavorites->setCurrentItem(preselected);
    lwFavorites->blockSignals(wasBlocked);
}

// Splits the stored address into the fields: room@host/nick gives the host, the room and the nick.
// An item without a valid address or without a room part leaves the fields as they are.
void MUCJoinDlg::Private::fillFromItem(QListWidgetItem *item)
{
    if (!item)
        return;
    const XMPP::Jid room(item->data(JoinFavorites::JidRole).toString());
    if (!room.isValid() || room.node().isEmpty())
        return;
    leHost->setText(room.domain());
    leRoom->setText(room.node());
    leNick->setText(room.resource());
    // A recent room has no password stored, so this clears one left over from the item chosen
    // before.
    lePass->setText(item->data(JoinFavorites::PasswordRole).toString());
}

void MUCJoinDlg::Private::inform(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Critical, MUCJoinDlg::tr("Error"), text, QMessageBox::Ok, q);
    box->setObjectName(QStringLiteral("joinMessage"));
    // The text can contain the room address as the user typed it, which must not be read as
    // markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MUCJoinDlg::Private::closeChildDialogs()
{
    // The message boxes from inform() are children of the dialog, so they are among those closed
    // here.
    for (QDialog *child : q->findChildren<QDialog *>())
        child->close();
}

void MUCJoinDlg::Private::finish(const XMPP::Jid &room)
{
    // Stored with the nick, which the list later takes from the resource to fill the nick field.
    if (host)
        host->rememberRecentRoom(room.full());
    joinTimer->stop();
    busy->stop();
    nickAlreadyInUse = false;
    closeChildDialogs();
    // Deleted later because this can run inside the dialog's own slots, for example from accept()
    // through reopenWindow(). The dialog does not pass through done() on this way, so the room
    // just joined is not left again.
    q->deleteLater();
    if (account)
        account->addGroupChatEntry(room.bare());
}

// Returns true if the room already had a window, which is then brought to the front. By that time
// finish() has scheduled the dialog for deletion, so the caller has to stop there. The account
// must not be null.
bool MUCJoinDlg::Private::reopenWindow(const XMPP::Jid &room)
{
    // Looked up without the nick: a window of the room counts even if another nick was typed this
    // time.
    GroupChatWindow *window = account->findGroupChatDialog(XMPP::Jid(room.bare()));
    if (!window)
        return false;
    QWidget *widget = window->widget();
    if (auto *tabbable = qobject_cast<TabbableWidget *>(widget)) {
        // A hidden window that sits in no tab has to be placed again before it can be brought to
        // the front.
        if (tabbable->isHidden() && !tabbable->isTabbed())
            tabbable->ensureTabbedCorrectly();
        tabbable->bringToFront(true);
    } else {
        widget->show();
        widget->raise();
        widget->activateWindow();
    }
    // The window may still be open after the user left the room, so bringing it up alone would not
    // be a join.
    window->rejoinIfLeft();
    finish(room);
    return true;
}

// The host must not be null, as it is used at once; the account may be, and updateIdentity() then
// skips the favorites. The order matters: widgets, host and join button have to exist before
// updateIdentity() runs.
MUCJoinDlg::MUCJoinDlg(MUCJoinHost *host, KivAccount *account)
    : QDialog(nullptr)
    , d(new Private(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    setModal(false);
    d->buildForm();
    setWindowIcon(namedIcon("kiv/groupChat"));

    d->host = host;
    host->trackDialog(this);

    // History is always asked for.
    d->ckHistory->setChecked(true);
    d->ckHistory->hide();

    d->joinButton = d->buttonBox->addButton(tr("&Join"), QDialogButtonBox::AcceptRole);
    d->joinButton->setObjectName(QStringLiteral("pb_join"));
    d->joinButton->setDefault(true);
    connect(d->buttonBox, &QDialogButtonBox::accepted, this, &MUCJoinDlg::accept);
    connect(d->buttonBox, &QDialogButtonBox::rejected, this, &MUCJoinDlg::reject);

    d->joinTimer = new QTimer(this);
    d->joinTimer->setSingleShot(true);
    d->joinTimer->setInterval(defaultJoinTimeoutMs);
    // The pending request is taken back first, so a late answer doesn't meet a form that is open
    // for editing again. Code 404 differs from the 409 that showJoinError() retries, so a timeout
    // is always shown.
    connect(d->joinTimer, &QTimer::timeout, this, [this] {
        if (d->account)
            d->account->leaveRoom(d->jid.domain(), d->jid.node());
        showJoinError(404, tr("No response from server for %1 seconds").arg(90));
    });

    // Fills the favorites for the first time, which needs d->host for the recent rooms and touches
    // the join button.
    updateIdentity(account);

    d->cbIdent->setContactList(host->contactList());
    d->cbIdent->setOnlineOnly(true);
    connect(d->cbIdent, &AccountsComboBox::activated, this, &MUCJoinDlg::updateIdentity);
    d->cbIdent->setAccount(account);
    if (KivContactList *contactList = host->contactList())
        connect(contactList, &KivContactList::accountCountChanged, this, &MUCJoinDlg::updateIdentityVisibility);
    updateIdentityVisibility();

    setWindowTitle(appCaption(tr("Join Groupchat")));

    connect(d->lwFavorites, &QListWidget::currentRowChanged, this, &MUCJoinDlg::favoritesCurrentRowChanged);
    connect(d->lwFavorites, &QListWidget::itemDoubleClicked, this, &MUCJoinDlg::favoritesItemDoubleClicked);
    connect(d->lwFavorites, &QWidget::customContextMenuRequested, this,
        &MUCJoinDlg::lwFavorites_customContextMenuRequested);
    d->lwFavorites->setContextMenuPolicy(Qt::CustomContextMenu);
    d->lwFavorites->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);

    // The preselection was made before the list's signals were connected, so its row is applied by
    // hand here.
    if (d->lwFavorites->currentRow() >= 0)
        favoritesCurrentRowChanged(d->lwFavorites->currentRow());

    d->cbIdent->setEnabled(true);
    d->gbInfo->setEnabled(true);
    d->joinButton->setEnabled(true);
    d->lwFavorites->setEnabled(d->lwFavorites->count() > 0);
    adjustSize();
}

// Which of the two tracks the dialog depends on whether a join was pending, so both are told.
MUCJoinDlg::~MUCJoinDlg()
{
    if (d->host)
        d->host->untrackDialog(this);
    if (d->account)
        d->account->untrackDialog(this);
    delete d;
}

void MUCJoinDlg::setJoinTimeout(int msecs)
{
    d->joinTimer->setInterval(msecs);
}

// Sets only host and room. With a room in its field, a later rebuild of the favorites leaves the
// fields alone.
void MUCJoinDlg::presetRoom(const XMPP::Jid &room)
{
    d->leHost->setText(room.domain());
    d->leRoom->setText(room.node());
}

void MUCJoinDlg::presetNick(const QString &nick)
{
    d->leNick->setText(nick);
}

void MUCJoinDlg::presetPassword(const QString &password)
{
    d->lePass->setText(password);
}

GroupChatJoinWindow::JoinReason MUCJoinDlg::joinReason() const
{
    return d->reason;
}

// Follows the chosen account. The old connection is removed first, so picking the same account
// again doesn't connect ka_disconnected() twice. Without an account there is nothing to join with,
// so the button is disabled and the list stays as it was.
void MUCJoinDlg::updateIdentity(KivAccount *account)
{
    if (d->account)
        disconnect(d->account, &KivAccount::disconnected, this, &MUCJoinDlg::ka_disconnected);
    d->account = account;
    d->joinButton->setEnabled(account != nullptr);
    if (!account) {
        d->busy->stop();
        return;
    }
    connect(account, &KivAccount::disconnected, this, &MUCJoinDlg::ka_disconnected);
    d->updateFavorites();
}

void MUCJoinDlg::updateIdentityVisibility()
{
    KivContactList *contactList = d->host ? d->host->contactList() : nullptr;
    // With a single enabled account there is nothing to choose, so the selector and its label are
    // hidden.
    const bool visible = contactList && contactList->enabledAccounts().size() > 1;
    d->cbIdent->setVisible(visible);
    d->lbIdentity->setVisible(visible);
}

void MUCJoinDlg::ka_disconnected()
{
    // The join timer goes on and reports the failure.
    d->busy->stop();
}

void MUCJoinDlg::favoritesCurrentRowChanged(int row)
{
    // Row -1 means that no item is current; the fields keep their text then.
    if (row >= 0)
        d->fillFromItem(d->lwFavorites->currentItem());
}

void MUCJoinDlg::favoritesItemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const XMPP::Jid room(item->data(JoinFavorites::JidRole).toString());
    // The same test as in fillFromItem(), which would return without a sign: joining after that
    // would use whatever the fields held before.
    if (!room.isValid() || room.node().isEmpty())
        return;
    d->fillFromItem(item);
    doJoin(UserJoin);
}

// Offers to bookmark a row or take its bookmark away, and to remove it altogether. A click beside
// the rows opens no menu.
void MUCJoinDlg::lwFavorites_customContextMenuRequested(const QPoint &pos)
{
    QListWidgetItem *item = d->lwFavorites->itemAt(pos);
    if (!item)
        return;
    const bool bookmarked = item->data(JoinFavorites::BookmarkRole).toBool();
    const XMPP::Jid room(item->data(JoinFavorites::JidRole).toString());
    JoinBookmarks bookmarks(d->account);

    QMenu menu(this);
    QAction *bookmarkAction = bookmarked ? menu.addAction(namedIcon("kiv/bookmark_add"), tr("Remove from bookmarks"))
                                         : menu.addAction(namedIcon("kiv/bookmark_remove"), tr("Add to bookmarks"));
    // The server's bookmark storage has not been read, or the server has none.
    bookmarkAction->setEnabled(bookmarks.isAvailable());
    QAction *removeAction = menu.addAction(namedIcon("kiv/remove"), tr("Remove"));
    QAction *chosen = menu.exec(d->lwFavorites->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;

    const QString roomText = item->data(JoinFavorites::JidRole).toString();
    if (chosen == bookmarkAction) {
        if (bookmarked) {
            bookmarks.removeConference(XMPP::Jid(room.bare()));
            JoinFavorites::setBookmarked(item, false);
            // Without its bookmark the room would vanish at the next rebuild of the list; as a
            // recent room it keeps a row.
            if (d->host)
                d->host->rememberRecentRoom(roomText);
        } else {
            // The room part serves as the bookmark's name and the resource as its nick. The
            // password stays empty, since a recent room carries none.
            bookmarks.addConference(ConferenceBookmark(
                room.node(), XMPP::Jid(room.bare()), ConferenceBookmark::Never, room.resource(), QString()));
            JoinFavorites::setBookmarked(item, true);
        }
    } else if (chosen == removeAction) {
        // Both sources are cleared, because a room left in either of them would be back at the
        // next rebuild.
        if (bookmarked)
            bookmarks.removeConference(XMPP::Jid(room.bare()));
        if (d->host)
            d->host->forgetRecentRoom(roomText);
        // takeItem() hands the item over to the caller, so it has to be deleted here.
        delete d->lwFavorites->takeItem(d->lwFavorites->row(item));
    }
}

void MUCJoinDlg::doJoin()
{
    doJoin(UserJoin);
}

// QDialog::accept() is not called, as it would close the dialog; it has to stay open until the
// answer to the join arrives.
void MUCJoinDlg::accept()
{
    doJoin(UserJoin);
}

// Checks the connection, the fields and the address in turn, and changes the dialog's state only
// after the account has taken the request. Until then each failure leaves the form open for
// correction. An empty password is allowed.
void MUCJoinDlg::doJoin(JoinReason reason)
{
    if (!d->account || !d->account->ensureConnected(this))
        return;
    // Kept for showJoinError(), which retries only a join that was started as AutoJoin.
    d->reason = reason;
    const QString host = d->leHost->text();
    const QString room = d->leRoom->text();
    const QString nick = d->leNick->text();
    const QString password = d->lePass->text();
    if (host.isEmpty() || room.isEmpty() || nick.isEmpty()) {
        d->inform(tr("You must fill out the fields in order to join."));
        return;
    }
    const XMPP::Jid address(room + QLatin1Char('@') + host + QLatin1Char('/') + nick);
    if (!address.isValid()) {
        d->inform(tr("You entered an invalid room name."));
        return;
    }
    if (d->reopenWindow(address))
        return;

    // False means that the account already has this room joined or a join under way. The last
    // argument is the negated check box, which the constructor ticks and hides.
    if (!d->account->groupChatJoin(host, room, nick, password, !d->ckHistory->isChecked())) {
        d->inform(QStringLiteral("%1\n\n- %2: %3\n- %4: %5")
                      .arg(tr("You are in or joining this room already!"), tr("Account"), d->account->jid().bare(),
                          tr("Room"), address.bare()));
        return;
    }
    // From here until the outcome the account tracks the dialog under the room's address.
    // showJoinError() reverses this exchange.
    if (d->host)
        d->host->untrackDialog(this);
    d->jid = address;
    d->account->trackDialog(this, d->jid);
    d->cbIdent->setEnabled(false);
    d->lwFavorites->setEnabled(false);
    d->gbInfo->setEnabled(false);
    d->joinButton->setEnabled(false);
    // Started only after the account has accepted the request. The running busy indicator is what
    // tells done() that there is a join to take back.
    d->joinTimer->start();
    d->busy->start();
}

// Brings the dialog back to the state before doJoin(): timer and busy indicator off, form
// unlocked, tracked by the host. This is done before the retry too, since doJoin() makes the same
// handover again.
void MUCJoinDlg::showJoinError(int code, const QString &text)
{
    d->joinTimer->stop();
    d->busy->stop();
    d->setFormEnabled(true);
    if (d->account)
        d->account->untrackDialog(this);
    if (d->host)
        d->host->trackDialog(this);

    // Code 409 reports a nick conflict. An automatic join as "ann" is tried again as "ann_"; if
    // that is taken as well, the flag is already set and the error is shown.
    if (!d->nickAlreadyInUse && d->reason == AutoJoin && code == 409) {
        // One more try for a join of a bookmark, with a nick that is less likely taken.
        d->nickAlreadyInUse = true;
        d->leNick->setText(d->leNick->text() + QLatin1Char('_'));
        doJoin(d->reason);
        return;
    }

    // A join started automatically may have run without showing the dialog; now the user needs it
    // to change the fields.
    if (!isVisible())
        show();
    d->nickAlreadyInUse = false;
    // Without a host or popup manager the dialog alone shows that the join has failed, with its
    // form unlocked again.
    if (PopupManager *popups = d->host ? d->host->popupManager() : nullptr) {
        // The reason is the server's text: shown as it is, never as markup.
        const QString message = TextFormat::plainToRich(tr("Unable to join groupchat.\nReason: %1").arg(text));
        popups->showPopup(d->account, d->jid, IconsetFactory::iconPtr(QStringLiteral("status/error")), tr("Error"),
            AvatarFactory::getAvatar(XMPP::Jid(d->jid.bare())),
            IconsetFactory::iconPtr(QStringLiteral("status/offline")), message, false,
            PopupManager::PopupType::PopupGroupChat);
    }
}

void MUCJoinDlg::finishJoin()
{
    // Uses the address of the join that succeeded, so a nick changed by the retry is the one
    // remembered.
    d->finish(d->jid);
}

// Cancel, Escape and closing the window come through here. With the busy indicator stopped, after
// an error or a lost connection, no request to leave is made.
void MUCJoinDlg::done(int result)
{
    // Cancelling a join still waiting for the room takes the request back.
    if (d->busy->isActive() && d->account)
        d->account->leaveRoom(d->jid.domain(), d->jid.node());
    QDialog::done(result);
}

// The room window's operations on the room as a whole: its information, name, card,
// bookmark, subject, invitations by drag and drop, and clearing the view.
#include "gcmaindlg.h"
#include "timelinepresenter.h"

#include "accountenvironment.h"
#include "actionlineedit.h"
#include "avatarfactory.h"
#include "bookmarkmanager.h"
#include "chatview.h"
#include "client.h"
#include "discoinfotask.h"
#include "filesharingmanager.h"
#include "gcbookmarkeditor.h"
#include "gcmaindlg_p.h"
#include "iconaction.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "mucinvite.h"
#include "reference.h"
#include "roominfodialog.h"
#include "roomsession.h"
#include "roomtopicbar.h"
#include "vcardfactory.h"

#include <QtCore/QDateTime>
#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

// Only starts the query; the answer is handled in discoInfoFinished(). The signal is connected
// before go(), so that no result can be missed, and go(true) lets the task delete itself
// afterwards.
void GCMainDlg::requestDiscoInfo()
{
    auto *task = new XMPP::DiscoInfoTask(account()->client()->rootTask());
    connect(task, &XMPP::Task::finished, this, &GCMainDlg::discoInfoFinished);
    task->get(jid());
    task->go(true);
}

void GCMainDlg::discoInfoFinished()
{
    // The task is found through sender(), so this works only as a slot: called directly, it finds
    // no task and returns. After a failed query the values of the last successful one stay in
    // place.
    const auto *task = qobject_cast<const XMPP::DiscoInfoTask *>(sender());
    if (!task || !task->success())
        return;
    const XMPP::DiscoItem &item = task->item();
    // Kept whole for doShowInfo(), which can then fill its dialog at once.
    d->discoItem = item;
    // An answer without identities leaves the earlier name standing.
    if (!item.identities().isEmpty())
        d->discoName = item.identities().first().name;
    const XMPP::XData form
        = item.findExtension(XMPP::XData::Result, QStringLiteral("http://jabber.org/protocol/muc#roominfo"));
    QString avatarHash;
    // Cleared before the form is read, so that a description removed from the room's settings does
    // not linger. The same happens when the answer has no such form, as the loop then has nothing
    // to go through.
    d->description.clear();
    for (const XMPP::XData::Field &field : form.fields()) {
        // Guards the calls of first() below, which need at least one value.
        if (field.value().isEmpty())
            continue;
        if (field.var() == QLatin1String("muc#roominfo_description"))
            d->description = field.value().first();
        else if (field.var() == QLatin1String("muc#roominfo_avatarhash"))
            avatarHash = field.value().first();
    }
    // Source 0 is the bookmark, which outranks discovery, so a bookmarked name stays as it is.
    // From 1 upwards the name just learned may replace the one shown.
    if (d->nameSource > 0)
        updateMucName();
    // The card may name the room; asked again after each change of the room's settings,
    // which is also how a new card is announced.
    VCardFactory *cards = account()->vcardFactory();
    if (item.features().hasVCard() && cards)
        cards->requestVCard(account(), XMPP::Jid(jid().bare()), VCardFactory::Room);
    // A hash in the room's own presence is newer than the one in its information.
    if (!d->room->announcesAvatar() && item.features().hasVCard() && !avatarHash.isEmpty()) {
        // The form carries the hash as hexadecimal text and the factory takes raw bytes: "0aff"
        // becomes the two bytes 0x0a and 0xff.
        if (AvatarFactory *avatars = account()->avatarFactory())
            avatars->checkVCardPhotoHash(
                jid(), QByteArray::fromHex(avatarHash.toLatin1()), VCardFactory::Flags(VCardFactory::Room));
    }
}

QString GCMainDlg::roomDescription() const
{
    return d->description;
}

QString GCMainDlg::roomDiscoName() const
{
    return d->discoName;
}

// Shows the last known discovery result, if there has been one, before refresh() is called.
void GCMainDlg::doShowInfo()
{
    auto *dialog = new RoomInfoDialog(account(), jid(), d->displayName, this);
    if (d->discoItem)
        dialog->showDiscovery(*d->discoItem);
    dialog->refresh();
    dialog->show();
}

void GCMainDlg::openTopic()
{
    d->topicBar->openDialog();
}

// Puts all languages into a single message, one subject for each entry of the map. It goes to the
// bare address, since a groupchat message is meant for the room and not for one occupant. The
// topic on display is not changed here.
void GCMainDlg::sendNewTopic(const QMap<LanguageManager::LangId, QString> &topics)
{
    XMPP::Message message(XMPP::Jid(jid().bare()));
    message.setType(XMPP::Message::Groupchat);
    for (auto it = topics.cbegin(); it != topics.cend(); ++it)
        message.setSubject(it.value(), LanguageManager::toString(it.key()));
    message.setTimeStamp(QDateTime::currentDateTime());
    emit aSend(message);
}

// A drop can follow only if the drag is accepted here. Qt's hasText() is also true for a list of
// URLs, so dragged files are let in along with text.
void GCMainDlg::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText())
        event->accept();
}

// Decides between an invitation and sharing. Text that is an address with a node, of someone not
// known to be in the room, becomes an invitation; all else is shared as content.
void GCMainDlg::dropEvent(QDropEvent *event)
{
    const XMPP::Jid dropped(event->mimeData()->text().trimmed());
    // Being valid is not enough: a single word such as "hello" also parses as an address, with the
    // word as its domain. Requiring a node keeps such words as text to share.
    if (dropped.isValid() && !dropped.node().isEmpty() && !d->room->hasRealJid(dropped)) {
        inviteToRoom(dropped);
        event->acceptProposedAction();
        return;
    }
    event->acceptProposedAction();
    shareMimeData(event->mimeData());
}

void GCMainDlg::shareMimeData(const QMimeData *data)
{
    d->presenter->shareMimeData(data);
}

void GCMainDlg::shareFiles()
{
    d->presenter->shareFiles();
}

void GCMainDlg::sendSharedFiles(const QList<XMPP::Reference> &references, const QString &body, bool encryptionRequired)
{
    // Occupants fetch through Jingle only what was shared with the room.
    AccountEnvironment *environment = account()->environment();
    // The hashes are recorded before the message goes out, because an occupant may ask for a file
    // as soon as the message arrives. Without an environment or a manager the message is still
    // sent, only nothing is recorded.
    if (FileSharingManager *sharing = environment ? environment->fileSharingManager() : nullptr) {
        for (const XMPP::Reference &reference : references)
            sharing->recordSharedWith(reference.mediaSharing().file.hashes(), jid());
    }
    XMPP::Message message(XMPP::Jid(jid().bare()));
    message.setType(XMPP::Message::Groupchat);
    message.setBody(body);
    if (!references.isEmpty())
        message.setReferences(references);
    // The demand for encryption travels with the message; nothing is checked or encrypted at this
    // point.
    message.setEncryptionRequired(encryptionRequired);
    message.setTimeStamp(QDateTime::currentDateTime());
    emit aSend(message);
}

// The message is addressed to the room, not to the invitee, whose address is inside the
// invitation; the room passes it on, as XEP-0045 describes for mediated invitations.
void GCMainDlg::inviteToRoom(const XMPP::Jid &invitee)
{
    XMPP::Message message(XMPP::Jid(jid().bare()));
    XMPP::MUCInvite invite(invitee, QString());
    // Given along so that the invitee can enter a protected room without asking for the password.
    if (!d->password().isEmpty())
        invite.setPassword(d->password());
    message.addMUCInvite(invite);
    message.setTimeStamp(QDateTime::currentDateTime());
    account()->dj_sendMessage(message, true);
}

// Clears at once if the user has switched the warning off; a missing option counts as switched on.
void GCMainDlg::doClearButton()
{
    const QString warnOption = QStringLiteral("options.ui.chat.warn-before-clear");
    if (!KivOptions::instance()->getOption(warnOption, true).toBool()) {
        doClear();
        return;
    }
    QMessageBox box(QMessageBox::Warning, tr("Warning"),
        tr("Are you sure you want to clear the chat window?\n(note: does not affect saved history)"),
        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No, this);
    // Pressing Enter without reading must not empty the view.
    box.setDefaultButton(QMessageBox::No);
    const int answer = box.exec();
    // Yes to all clears now and also turns the option off, so the next click no longer asks.
    // Closing the box or answering No changes neither.
    if (answer == QMessageBox::YesToAll)
        KivOptions::instance()->setOption(warnOption, false);
    if (answer == QMessageBox::Yes || answer == QMessageBox::YesToAll)
        doClear();
}
// Has to be called again whenever the bookmarks or their availability change, as the action keeps
// the last state set here.
void GCMainDlg::updateBookmarkIcon()
{
    BookmarkManager *bookmarks = account()->bookmarkManager();
    const bool available = bookmarks && bookmarks->isAvailable();
    d->bookmarkAction->setVisible(available);
    if (!available)
        return;
    const bool bookmarked = bookmarks->hasConference(jid());
    const QString text = bookmarked ? tr("Edit Bookmark") : tr("Add to bookmarks");
    d->bookmarkAction->setText(text);
    d->bookmarkAction->setToolTip(text);
    d->bookmarkAction->setStatusTip(text);
    d->bookmarkAction->setKivIcon(
        bookmarked ? QStringLiteral("kiv/bookmark_remove") : QStringLiteral("kiv/bookmark_add"));
}

// A room without a bookmark gets one immediately, with the shown name, the current nick and
// password and no automatic joining. Only for an existing bookmark does the editor open.
void GCMainDlg::doBookmark()
{
    BookmarkManager *bookmarks = account()->bookmarkManager();
    if (!bookmarks || !bookmarks->isAvailable())
        return;
    const int index = bookmarks->conferenceIndex(jid());
    if (index < 0) {
        // The manager takes the list as a whole, so the change is made in a local list that is
        // then handed back.
        QList<ConferenceBookmark> conferences = bookmarks->conferences();
        conferences.append(ConferenceBookmark(
            d->displayName, XMPP::Jid(jid().bare()), ConferenceBookmark::Never, d->ownNick(), d->password()));
        bookmarks->setBookmarks(conferences);
        return;
    }
    auto *editor = new GCBookmarkEditor(bookmarks->conferences().at(index), this);
    // The editor stays open while the program runs on, so manager, list and index are looked up
    // afresh on saving. An index remembered from the opening could by now point to another room's
    // bookmark.
    connect(editor, &GCBookmarkEditor::saveRequested, this, [this](const ConferenceBookmark &edited) {
        BookmarkManager *bookmarks = account()->bookmarkManager();
        if (!bookmarks || !bookmarks->isAvailable())
            return;
        ConferenceBookmark bookmark = edited;
        QList<ConferenceBookmark> conferences = bookmarks->conferences();
        const int index = bookmarks->conferenceIndex(jid());
        // The bookmark was deleted while the editor was open: it is created again from the edited
        // values, with this room's bare address and current password.
        if (index < 0) {
            bookmark = ConferenceBookmark(
                edited.name(), XMPP::Jid(jid().bare()), edited.autoJoin(), edited.nick(), d->password());
            conferences.append(bookmark);
        } else {
            conferences[index] = bookmark;
        }
        bookmarks->setBookmarks(conferences);
        // The contact's name follows the bookmark, but only if it differs from the name already
        // shown.
        if (bookmark.name() != d->displayName)
            account()->actionRename(XMPP::Jid(jid().bare()), bookmark.name());
    });
    connect(editor, &GCBookmarkEditor::deleteRequested, this, [this] {
        BookmarkManager *bookmarks = account()->bookmarkManager();
        if (bookmarks && bookmarks->isAvailable())
            bookmarks->removeConference(XMPP::Jid(jid().bare()));
    });
    // The lower right corner of the topic line, in screen coordinates. Subtracting the editor's
    // width lines up the right edges: with the corner at x 900 and an editor 300 wide, it opens at
    // 600.
    const QPoint below = d->leTopic->mapToGlobal(QPoint(d->leTopic->width(), d->leTopic->height()));
    editor->popup(below - QPoint(editor->sizeHint().width(), 0));
}

// The name shown: the bookmark's, else the room's own from discovery or its card, else
// the room's node.
void GCMainDlg::updateMucName()
{
    QString name;
    // The rank of the name's origin: 0 bookmark, 1 discovery, 2 card, 3 address. A lower number
    // wins, and discoInfoFinished() and updateGCVCard() compare with it to see whether their news
    // can matter.
    int source = 0;
    if (BookmarkManager *bookmarks = account()->bookmarkManager())
        name = bookmarks->conferenceName(jid());
    if (name.isEmpty()) {
        name = d->discoName;
        source = 1;
    }
    if (name.isEmpty()) {
        name = d->vcardName;
        source = 2;
    }
    if (name.isEmpty()) {
        // An address without a node is shown in its bare form, so the name does not end up empty
        // for such a room.
        name = jid().node().isEmpty() ? jid().bare() : jid().node();
        source = 3;
    }
    // Stored even if the name stays the same. A removed bookmark named like the room itself moves
    // the source from 0 to 1, and later changes from discovery must then get through.
    d->nameSource = source;
    if (name != d->displayName) {
        d->displayName = name;
        invalidateTab();
    }
}

// Reads only the cached card and requests nothing; the request is made in discoInfoFinished().
// Without a card the name learned earlier is kept.
void GCMainDlg::updateGCVCard()
{
    VCardFactory *cards = account() ? account()->vcardFactory() : nullptr;
    const XMPP::VCard4 card = cards ? cards->cachedVCard(XMPP::Jid(jid().bare())) : XMPP::VCard4();
    if (card.isNull())
        return;
    // The nickname is a list, of which the first entry counts; value(0) gives an empty string if
    // there is none, and the full name then takes its place.
    QString name = XMPP::preferredOf(card.nickName()).value.value(0);
    if (name.isEmpty())
        name = XMPP::preferredOf(card.fullName()).value;
    d->vcardName = name;
    // Only a name from the card or the address (2 or 3) can change through a new card. With source
    // 3 and a card named "Lounge", the window now shows "Lounge" and the source becomes 2.
    if (d->nameSource > 1)
        updateMucName();
}

/*
 * Runs the window of one Jingle file transfer, in either direction. initOutgoing() lists files and
 * creates the session only when Send is pressed, while initIncoming() ties rows to an offer that
 * already has a session and asks where to save when Receive is pressed. Each row is linked to its
 * content, and signals from contents, offer and session change the rows. Session, offer and
 * account are guarded pointers, since they can go while the window is open. Once the files are
 * over, the window swaps its buttons for Close and the two that open a finished file.
 */
#include "multifiletransferdlg.h"

#include "avatarfactory.h"
#include "client.h"
#include "filetransferapplication.h"
#include "fileutil.h"
#include "iconsetfactory.h"
#include "incomingtransfer.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "jt_bitsofbinary.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "multifiletransferdelegate.h"
#include "multifiletransfermodel.h"
#include "pixmapratiolabel.h"
#include "rooms.h"
#include "transfers.h"
#include "userlistitem.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileIconProvider>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

Q_LOGGING_CATEGORY(lcMultiFile, "kivora.filetransfer")

Q_DECLARE_METATYPE(XMPP::Jingle::FileTransfer::Application *)

namespace {

using XMPP::Jingle::Origin;
using XMPP::Jingle::Reason;
using XMPP::Jingle::State;
using FileContent = XMPP::Jingle::FileTransfer::Application;

const QString fileTransferNS = QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5");

// Active and inactive windows share the given colour, which callers pass half transparent; the
// disabled state gets a fixed grey.
QPalette dimmedNamePalette(const QPalette &base, const QColor &active)
{
    QPalette palette = base;
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive })
        palette.setColor(group, QPalette::WindowText, active);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(160, 162, 162));
    return palette;
}

} // namespace

// Being a QObject, it can serve as the receiver of connections, which then end when it is
// destroyed.
class MultiFileTransferDlg::Private : public QObject {
public:
    Private(MultiFileTransferDlg *q, KivAccount *account)
        : q(q)
        , account(account)
    {
    }

    MultiFileTransferDlg *q;
    // The user can pick another account from the menu until a session exists; after that it stays
    // fixed.
    QPointer<KivAccount> account;
    // For a transfer to send, the resource may still change through the menu until the session
    // starts.
    XMPP::Jid peer;
    QPointer<XMPP::Jingle::Session> session;
    // The peer's offer this window shows; it decides what becomes of the offered files.
    QPointer<IncomingTransfer> transfer;
    // The rows of the offered files, by their place in the offer.
    QHash<MultiFileTransferItem *, int> offered;
    // Created by the constructor after buildForm(), so nothing that runs while the form is built
    // may use it.
    MultiFileTransferModel *model = nullptr;
    // Replacements for the file dialogs and the openers; each one left empty falls back to the
    // standard way at the place of use.
    Choosers choosers;

    PixmapRatioLabel *lblMyAvatar = nullptr;
    QLabel *lblMyName = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *lblPeerName = nullptr;
    PixmapRatioLabel *lblPeerAvatar = nullptr;
    QListView *listView = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QPushButton *openFileButton = nullptr;
    QPushButton *openFolderButton = nullptr;
    // The content of each row; guarded, as contents go with their session.
    QHash<MultiFileTransferItem *, QPointer<FileContent>> contents;
    // Rows of files to send that the user rejected from their menu.
    QSet<MultiFileTransferItem *> rejected;

    void buildForm();
    QPixmap defaultAvatar() const;
    void updateMyInfo();
    void updatePeerInfo();
    void showAccountMenu(const QPoint &at);
    void showResourceMenu(const QPoint &at);
    void addFiles(const QStringList &paths);
    void addFileContent(MultiFileTransferItem *item);
    void bindApplication(FileContent *content, MultiFileTransferItem *item);
    void bindRow(FileContent *content, MultiFileTransferItem *item);
    void contentStateChanged(FileContent *content, MultiFileTransferItem *item, State state);
    void offeredFileChanged(MultiFileTransferItem *item, int index);
    void startSending();
    void startReceiving();
    void sessionTerminated();
    void showEndButtons();
    void showEndButtonsWhenAllFinished();
    bool everythingSent() const;
    MultiFileTransferItem *finishedItem() const;
    void updateFileCount();
    void addRowClicked(const QModelIndex &index);
    void rejectRow(MultiFileTransferItem *item);
};

void MultiFileTransferDlg::Private::buildForm()
{
    q->setObjectName(QStringLiteral("MultiFileTransferDlg"));
    q->resize(640, 400);
    q->setAcceptDrops(true);
    q->setWindowTitle(tr("File Transfer"));

    auto *verticalLayout = new QVBoxLayout(q);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    lblMyAvatar = new PixmapRatioLabel(q);
    lblMyAvatar->setObjectName(QStringLiteral("lblMyAvatar"));
    lblMyAvatar->setMinimumSize(24, 0);
    horizontalLayout->addWidget(lblMyAvatar);

    auto *ltNames = new QVBoxLayout;
    ltNames->setObjectName(QStringLiteral("ltNames"));
    ltNames->setSpacing(0);
    lblMyName = new QLabel(q);
    lblMyName->setObjectName(QStringLiteral("lblMyName"));
    lblMyName->setTextFormat(Qt::PlainText);
    lblMyName->setPalette(dimmedNamePalette(lblMyName->palette(), QColor(35, 38, 39, 128)));
    ltNames->addWidget(lblMyName);
    auto *horizontalLayout2 = new QHBoxLayout;
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout2->setSpacing(0);
    horizontalLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    lblStatus = new QLabel(q);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    QFont bold = lblStatus->font();
    bold.setWeight(QFont::Bold);
    lblStatus->setFont(bold);
    horizontalLayout2->addWidget(lblStatus);
    horizontalLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ltNames->addLayout(horizontalLayout2);
    auto *horizontalLayout3 = new QHBoxLayout;
    horizontalLayout3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout3->setSpacing(0);
    horizontalLayout3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    lblPeerName = new QLabel(q);
    lblPeerName->setObjectName(QStringLiteral("lblPeerName"));
    lblPeerName->setTextFormat(Qt::PlainText);
    lblPeerName->setPalette(dimmedNamePalette(lblPeerName->palette(), QColor(39, 0, 30, 128)));
    horizontalLayout3->addWidget(lblPeerName);
    ltNames->addLayout(horizontalLayout3);
    horizontalLayout->addLayout(ltNames, 1);

    lblPeerAvatar = new PixmapRatioLabel(q);
    lblPeerAvatar->setObjectName(QStringLiteral("lblPeerAvatar"));
    lblPeerAvatar->setMinimumSize(24, 0);
    horizontalLayout->addWidget(lblPeerAvatar);
    verticalLayout->addLayout(horizontalLayout);

    listView = new QListView(q);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setAcceptDrops(true);
    // Files can be dropped on the list, but its rows cannot be dragged out.
    listView->setDragDropMode(QAbstractItemView::DropOnly);
    verticalLayout->addWidget(listView);

    buttonBox = new QDialogButtonBox(q);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    // Cancel, Close and Abort share the reject role, so each of them ends in reject(). Apply has a
    // role of its own and becomes Send or Receive in the init methods, where its press is
    // connected.
    buttonBox->setStandardButtons(
        QDialogButtonBox::Apply | QDialogButtonBox::Cancel | QDialogButtonBox::Close | QDialogButtonBox::Abort);
    verticalLayout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, q, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, q, &QDialog::reject);
    // A finished transfer offers its file; they show once every file is over.
    openFileButton = buttonBox->addButton(tr("&Open"), QDialogButtonBox::ActionRole);
    openFileButton->setObjectName(QStringLiteral("pb_openFile"));
    openFileButton->setToolTip(tr("Open the finished file"));
    openFolderButton = buttonBox->addButton(tr("Open &Folder"), QDialogButtonBox::ActionRole);
    openFolderButton->setObjectName(QStringLiteral("pb_openFolder"));
    openFolderButton->setToolTip(tr("Open the folder of the finished file"));
    openFileButton->hide();
    openFolderButton->hide();
    // The file is looked up at the click, not when the button appears, because the selection may
    // have changed or the file may have gone from the disk since. Without a usable file the click
    // does nothing.
    connect(openFileButton, &QPushButton::clicked, this, [this] {
        if (MultiFileTransferItem *item = finishedItem()) {
            if (choosers.openFile)
                choosers.openFile(item->filePath());
            else
                QDesktopServices::openUrl(QUrl::fromLocalFile(item->filePath()));
        }
    });
    connect(openFolderButton, &QPushButton::clicked, this, [this] {
        if (MultiFileTransferItem *item = finishedItem()) {
            if (choosers.openFolder)
                choosers.openFolder(item->filePath());
            else
                FileUtil::openFolder(item->filePath());
        }
    });

    const QFontMetrics metrics(q->font());
    // The avatars are as wide as the three lines of names and status beside them are high: with a
    // font height of 16, no leading and no spacing, that is 48.
    const int avatarWidth = 3 * metrics.height() + 3 * metrics.leading() + 2 * ltNames->spacing();
    lblMyAvatar->setMinimumWidth(avatarWidth);
    lblPeerAvatar->setMinimumWidth(avatarWidth);
}

QPixmap MultiFileTransferDlg::Private::defaultAvatar() const
{
    // The side is cut to a whole number: a font of 13 pixels gives 45.5 and so 45.
    const int side = int(3.5 * QFontInfo(q->font()).pixelSize());
    return IconsetFactory::iconPixmap(QStringLiteral("kiv/default_avatar"), QSize(side, side));
}

void MultiFileTransferDlg::Private::updateMyInfo()
{
    if (!account)
        return;
    lblMyAvatar->setToolTip(account->jid().full());
    QPixmap avatar = AvatarFactory::getAvatar(account->jid());
    if (avatar.isNull())
        avatar = defaultAvatar();
    lblMyAvatar->setPixmap(avatar);
    lblMyName->setText(account->nick());
}

// The name comes from the first source that fits. A room occupant is called by the resource, which
// is the nickname there; a contact by the name in the list; and otherwise the part of the address
// before the @ is used.
void MultiFileTransferDlg::Private::updatePeerInfo()
{
    if (!peer.isValid() || !account) {
        lblPeerAvatar->setToolTip(tr("Not selected"));
        lblPeerName->setText(tr("Not selected"));
        lblPeerAvatar->setPixmap(defaultAvatar());
        return;
    }
    lblPeerAvatar->setToolTip(peer.full());
    QPixmap avatar;
    if (account->rooms()->isOccupant(peer)) {
        avatar = AvatarFactory::getOccupantAvatar(peer);
        lblPeerName->setText(peer.resource());
    } else {
        avatar = AvatarFactory::getAvatar(peer);
        // The list is searched by the address without its resource.
        const UserListItem *item = account->find(peer.withResource(QString()));
        lblPeerName->setText(item && !item->name().isEmpty() ? item->name() : peer.node());
    }
    if (avatar.isNull())
        avatar = defaultAvatar();
    lblPeerAvatar->setPixmap(avatar);
}

// The menu appears only when there is a choice, that is with two or more enabled accounts that are
// available.
void MultiFileTransferDlg::Private::showAccountMenu(const QPoint &at)
{
    if (!account || !account->contactList())
        return;
    QList<KivAccount *> available;
    for (KivAccount *candidate : account->contactList()->enabledAccounts()) {
        if (candidate->isAvailable())
            available.append(candidate);
    }
    if (available.size() < 2)
        return;
    auto *menu = new QMenu(q);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (KivAccount *candidate : std::as_const(available)) {
        QAction *action = menu->addAction(candidate->jid().full());
        // An account can go while the menu is open, so the action holds it guarded and tests it
        // when chosen.
        const QPointer<KivAccount> chosen(candidate);
        connect(action, &QAction::triggered, this, [this, chosen] {
            // Once data moves, the session belongs to the account it started on.
            if (!chosen || session)
                return;
            account = chosen;
            updateMyInfo();
        });
    }
    menu->popup(lblMyAvatar->mapToGlobal(at));
}

void MultiFileTransferDlg::Private::showResourceMenu(const QPoint &at)
{
    // In a room the resource names a person and not a device, so another one would send the files
    // to someone else.
    if (!account || session || account->rooms()->isOccupant(peer))
        return;
    const UserListItem *item = account->find(peer.withResource(QString()));
    if (!item || item->userResourceList().size() < 2)
        return;
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Each resource shows as its name with the client's icon, as "client / name" when there is no
    // such icon, or by its name alone when the client is unknown.
    for (const ContactResource &resource : item->userResourceList()) {
        const QString name = resource.name();
        const QString client = item->findClient(resource);
        QAction *action = nullptr;
        if (client.isEmpty()) {
            action = menu->addAction(name);
        } else if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("clients/") + client)) {
            action = menu->addAction(icon->icon(), name);
        } else {
            action = menu->addAction(client + QStringLiteral(" / ") + name);
        }
        connect(action, &QAction::triggered, this, [this, name] {
            // The menu may still be open when the session starts; from then on the address must
            // stay the one the session was made with.
            if (session)
                return;
            peer = peer.withResource(name);
            updatePeerInfo();
        });
    }
    menu->popup(lblPeerAvatar->mapToGlobal(at));
}

// Serves the first files, the add row and drops alike. Folders and files that are missing or
// unreadable are skipped without a message. With a session already there, each file is offered at
// once; otherwise it waits for startSending().
void MultiFileTransferDlg::Private::addFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile() || !info.isReadable())
            continue;
        MultiFileTransferItem *item
            = model->addTransfer(MultiFileTransferItem::Outgoing, info.fileName(), quint64(info.size()));
        // A photo of many megapixels is decoded at about the size it is shown.
        const QImage image = FileUtil::readScaledImage(path, QSize(64, 64), true);
        if (image.isNull()) {
            item->setThumbnail(QFileIconProvider().icon(info));
        } else {
            // The picture is centred on a transparent square so that thumbnails have one size: an
            // image of 128 x 64 is scaled to 64 x 32 and drawn at 0, 16.
            QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            const QImage scaled = image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPainter painter(&canvas);
            painter.drawImage((64 - scaled.width()) / 2, (64 - scaled.height()) / 2, scaled);
            painter.end();
            item->setThumbnail(QIcon(QPixmap::fromImage(canvas)));
        }
        item->setFilePath(path);
        if (session) {
            addFileContent(item);
        } else {
            // Not offered yet: a rejected row just leaves the list.
            connect(item, &MultiFileTransferItem::rejectRequested, this, [this, item] {
                // Once startSending() has bound the row, bindRow() has connected the same signal
                // too. The test silences this older connection, so that one request does not run
                // rejectRow() twice.
                if (!contents.contains(item))
                    rejectRow(item);
            });
        }
    }
    updateFileCount();
}

// Turns a listed file into a content of the running session. Rows and contents are bound before
// the content joins the session, so no change of state after that is missed.
void MultiFileTransferDlg::Private::addFileContent(MultiFileTransferItem *item)
{
    if (!session)
        return;
    // A type that is not registered gives null here, and the row stays without content.
    auto *content = qobject_cast<FileContent *>(session->newContent(fileTransferNS, session->role()));
    if (!content) {
        qCWarning(lcMultiFile, "Nothing registered in Jingle for %s", qPrintable(fileTransferNS));
        return;
    }
    // The account's transfers read the file and follow it; the row shows what they say.
    if (Transfers *transfers = account ? account->transfers() : nullptr) {
        // The error can arrive after the row was deleted, so the callback holds it guarded.
        const QPointer<MultiFileTransferItem> row(item);
        transfers->sendJingleFile(content, item->filePath(), item, [row](const QString &error) {
            if (row)
                row->setState(MultiFileTransferItem::Failed, error);
        });
    }
    bindApplication(content, item);

    XMPP::Thumbnail thumbnail;
    const QIcon icon = item->thumbnail();
    if (!icon.isNull()) {
        const int side = 4 * QFontInfo(q->font()).pixelSize();
        // An icon may give a smaller picture than asked for, so the thumbnail states the size of
        // the pixmap it got and not the wanted side. If the PNG cannot be written, the thumbnail
        // stays empty.
        const QPixmap pixmap = icon.pixmap(side, side);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (pixmap.save(&buffer, "PNG"))
            thumbnail
                = XMPP::Thumbnail(png, QStringLiteral("image/png"), quint32(pixmap.width()), quint32(pixmap.height()));
    }
    // The file's details are set before the content is added, so they are in place when the
    // session offers it.
    content->setFile(QFileInfo(item->filePath()), item->description(), thumbnail);
    session->addContent(content);
}

// For files this side sends. Offered files use bindRow() alone and follow their state through the
// offer's signal instead, because the offer has work to do before the row changes.
void MultiFileTransferDlg::Private::bindApplication(FileContent *content, MultiFileTransferItem *item)
{
    bindRow(content, item);
    connect(content, &FileContent::stateChanged, item,
        [this, content, item](State state) { contentStateChanged(content, item, state); });
}

// What a row shows of its content whichever way its file goes.
void MultiFileTransferDlg::Private::bindRow(FileContent *content, MultiFileTransferItem *item)
{
    item->setProperty("jingle", QVariant::fromValue(content));
    content->setProperty("mftitem", QVariant::fromValue(item));
    // From here on the row counts as offered: rejectRow() ends its content instead of just
    // deleting the row.
    contents.insert(item, content);
    connect(content, &FileContent::progress, item, &MultiFileTransferItem::setCurrentSize);
    // The last byte out ends what the sender has to do, whether or not the peer ends the
    // session then.
    connect(content, &FileContent::progress, this, [this] {
        if (everythingSent())
            showEndButtons();
    });
    connect(item, &MultiFileTransferItem::rejectRequested, this, [this, item] { rejectRow(item); });
    // Once per row: the folder of its file, where it was sent from or where it arrived.
    connect(item, &MultiFileTransferItem::openDirRequested, item, [item] {
        if (!item->filePath().isEmpty())
            FileUtil::openFolder(item->filePath());
    });
}

// A row of a file this side sends.
void MultiFileTransferDlg::Private::contentStateChanged(FileContent *content, MultiFileTransferItem *item, State state)
{
    // A rejected row keeps saying so, however far the session took its content.
    if (rejected.contains(item)) {
        emit item->updated();
        return;
    }
    // The answer to an offer can ask for part of the file. With a range that starts at 1000, the
    // first 1000 bytes are not sent, and the row is told that offset before it takes over the
    // content's state.
    if (state == State::Accepted) {
        item->setOffset(content->acceptFile().range().offset);
        item->updateFromApplication(content);
        emit item->updated();
        return;
    }
    // A row already marked failed here (its file could not be opened) keeps its reason.
    if (!(item->state() == MultiFileTransferItem::Failed && state >= State::Finishing))
        item->updateFromApplication(content);
    emit item->updated();
    if (state == State::Finished)
        showEndButtonsWhenAllFinished();
}

// A row of an offered file: the offer has done its part (what the file became) before the
// row shows it.
void MultiFileTransferDlg::Private::offeredFileChanged(MultiFileTransferItem *item, int index)
{
    // Both the offer and its content may have gone by now; the row then keeps what it last showed.
    FileContent *content = transfer ? transfer->content(index) : nullptr;
    if (!content)
        return;
    // A rejected row keeps saying so, however far the session took its content.
    if (transfer->isRejected(index)) {
        emit item->updated();
        return;
    }
    const State state = content->state();
    if (state == State::Accepted) {
        item->setOffset(content->acceptFile().range().offset);
        item->updateFromApplication(content);
        emit item->updated();
        return;
    }
    // A row already marked failed here (its file could not be written) keeps its reason.
    if (!(item->state() == MultiFileTransferItem::Failed && state >= State::Finishing))
        item->updateFromApplication(content);
    // A file done is one that reached its name.
    if (state == State::Finished && item->state() == MultiFileTransferItem::Done) {
        // All data may have arrived and the offer can still have an error for the file. That error
        // replaces Done; otherwise the row takes the final path, which the Open buttons rely on.
        if (!transfer->error(index).isEmpty())
            item->setState(MultiFileTransferItem::Failed, transfer->error(index));
        else if (!transfer->path(index).isEmpty())
            item->setFilePath(transfer->path(index));
    }
    emit item->updated();
    if (state == State::Finished)
        showEndButtonsWhenAllFinished();
}

// Every file of a session we started has gone out whole, or ended otherwise.
bool MultiFileTransferDlg::Private::everythingSent() const
{
    // A session started by the peer never counts as sent, nor does an empty list.
    if (!session || session->role() != Origin::Initiator || model->itemCount() == 0)
        return false;
    bool all = true;
    model->forEachItem([&all](MultiFileTransferItem *item) {
        // Received rows and rows that are already done or failed do not hold the answer back: with
        // one file failed and the other at 500 of 500 bytes, the result is true.
        if (item->direction() != MultiFileTransferItem::Outgoing || item->state() == MultiFileTransferItem::Failed
            || item->state() == MultiFileTransferItem::Done)
            return;
        // A file of unknown size cannot be shown to be complete, so while it is open the answer
        // stays false.
        all = all && item->fullSize() && item->currentSize() >= *item->fullSize();
    });
    return all;
}

// A peer may leave the session open after the last file: the window is done all the same.
void MultiFileTransferDlg::Private::showEndButtonsWhenAllFinished()
{
    if (!session)
        return;
    // Asks the session and not the rows, so contents without a row here count too. One that is not
    // finished is enough to leave the buttons alone.
    for (XMPP::Jingle::Application *content : session->contentList()) {
        if (content->state() != State::Finished)
            return;
    }
    showEndButtons();
}

// May run several times, for instance at the last byte and again at the end of the session. Each
// run looks anew for a finished file, so the Open buttons can still appear later.
void MultiFileTransferDlg::Private::showEndButtons()
{
    buttonBox->button(QDialogButtonBox::Cancel)->hide();
    buttonBox->button(QDialogButtonBox::Close)->show();
    buttonBox->button(QDialogButtonBox::Apply)->hide();
    const bool any = finishedItem() != nullptr;
    openFileButton->setVisible(any);
    openFolderButton->setVisible(any);
}

// The selected row when it is a finished file, else the first finished one.
MultiFileTransferItem *MultiFileTransferDlg::Private::finishedItem() const
{
    // A sent file is there to open once it has gone out whole, unless the peer said it failed.
    const auto usable = [](MultiFileTransferItem *item) {
        // The file must still be on the disk: one that was moved or deleted since is passed over.
        if (!item || item->filePath().isEmpty() || !QFileInfo::exists(item->filePath()))
            return false;
        if (item->state() == MultiFileTransferItem::Done)
            return true;
        return item->direction() == MultiFileTransferItem::Outgoing && item->state() == MultiFileTransferItem::Active
            && item->fullSize() && item->currentSize() >= *item->fullSize();
    };
    const QModelIndex current = listView->currentIndex();
    // The row is compared with itemCount() before the lookup, so a current row that stands for no
    // file is never asked for an item.
    if (current.isValid() && current.row() < model->itemCount() && usable(model->item(current.row())))
        return model->item(current.row());
    MultiFileTransferItem *found = nullptr;
    model->forEachItem([&](MultiFileTransferItem *item) {
        if (!found && usable(item))
            found = item;
    });
    return found;
}

// Creates the session, adds a content for each row and sends one offer. A second press does
// nothing, as the session then exists.
void MultiFileTransferDlg::Private::startSending()
{
    if (!account || session)
        return;
    // Without a connection manager this returns before the button is disabled, so Send can be
    // pressed again later.
    XMPP::Jingle::Manager *jingle = account->client() ? account->client()->jingleManager() : nullptr;
    if (!jingle)
        return;
    buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
    session = jingle->newSession(peer);
    connect(session, &XMPP::Jingle::Session::terminated, this, &Private::sessionTerminated);
    // The index moves on only when a row stays. With A, an unreadable B and C, deleting B puts C
    // at index 1, which is looked at next; counting on would skip it.
    for (int row = 0; row < model->itemCount();) {
        MultiFileTransferItem *item = model->item(row);
        if (QFileInfo(item->filePath()).isReadable()) {
            addFileContent(item);
            ++row;
        } else {
            delete item;
        }
    }
    updateFileCount();
    // Comes after the loop, so the offer holds the files that are still readable.
    session->initiate();
}

// The number of files still wanted decides the question: two or more need a folder, one needs a
// file name, and none means that the offer is refused without asking.
void MultiFileTransferDlg::Private::startReceiving()
{
    if (!session || !transfer)
        return;
    buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
    // Without places for the files there is nothing to accept: the offer says no, so the
    // peer does not wait for data that never comes.
    const int wanted = transfer->wantedCount();
    if (wanted >= 2) {
        const QString folder = choosers.saveFolder ? choosers.saveFolder(q, tr("Directory to save files"))
                                                   : FileUtil::chooseSaveFolder(q, tr("Directory to save files"));
        // The dialog ran its own event loop, in which the peer can have ended the session. Both
        // pointers have to be tested again before the offer is used.
        if (!session || !transfer)
            return;
        // Cancelling the dialog refuses the whole offer.
        if (folder.isEmpty())
            transfer->reject();
        else
            transfer->accept(folder);
    } else if (wanted == 1) {
        QString offeredName;
        const QList<IncomingTransfer::File> files = transfer->files();
        // Finds the name of the file that is left: when the first two of three were rejected, the
        // name of the third is proposed.
        for (int i = 0; i < files.size() && offeredName.isEmpty(); ++i) {
            if (!transfer->isRejected(i))
                offeredName = files.at(i).name;
        }
        // The peer chose the name, so it goes through Transfers::offeredName() here just as it
        // does for the row.
        const QString proposed = Transfers::offeredName(offeredName);
        const QString path = choosers.saveFile
            ? choosers.saveFile(q, tr("Save As"), proposed)
            : FileUtil::getSaveFileName(q, tr("Save As"), proposed, tr("All files (*)"));
        if (!session || !transfer)
            return;
        if (path.isEmpty())
            transfer->reject();
        else
            transfer->acceptAs(path);
    } else {
        transfer->reject();
    }
    // The offer settles the paths while accepting. Rows that got one take it now, before their
    // data has arrived; files without a path are left alone.
    for (auto it = offered.cbegin(); it != offered.cend(); ++it) {
        if (!transfer->path(it.value()).isEmpty())
            it.key()->setFilePath(transfer->path(it.value()));
    }
}

// The user does not want the row's file: an offered one is left to the offer (not taken,
// or removed from the session while it arrives), one being sent is removed from the
// session, and a file not offered yet just goes from the list.
void MultiFileTransferDlg::Private::rejectRow(MultiFileTransferItem *item)
{
    if (offered.contains(item)) {
        // An offer that has gone or does not accept the rejection leaves the row as it was.
        if (!transfer || !transfer->rejectFile(offered.value(item)))
            return;
        // What arrived of it goes once its content has finished.
        item->setFailed(Reason(Reason::Decline));
        emit item->updated();
        return;
    }
    const QPointer<FileContent> content = contents.value(item);
    if (!content) {
        // A row without content was never offered if there is no session, and can simply go. With
        // a session, its content is gone or was never made, and there is nothing to end.
        if (!session) {
            delete item;
            updateFileCount();
        }
        return;
    }
    // Rejecting twice has no effect, and a content that is finishing or finished is no longer
    // stopped.
    if (!session || rejected.contains(item) || content->state() >= State::Finishing)
        return;
    // Noted before terminate(), because that can change the content's state at once and
    // contentStateChanged() then has to find the row here.
    rejected.insert(item);
    // A file added to send in a peer's session is declined there; one of our own is cancelled.
    const Reason::Condition why = session->role() == Origin::Responder ? Reason::Decline : Reason::Cancel;
    item->setFailed(Reason(why));
    emit item->updated();
    content->terminate(why);
}

// Settles every row when the session is over. The contents speak first, and only rows that are
// still pending or active after that get their outcome from the session's reason.
void MultiFileTransferDlg::Private::sessionTerminated()
{
    model->setAddEnabled(false);
    const Reason ended = session ? session->terminationReason() : Reason();
    const auto condition = ended.isNull() ? Reason::NoReason : ended.condition();
    model->forEachItem([this, &ended, condition](MultiFileTransferItem *item) {
        const QPointer<FileContent> content = contents.value(item);
        // A row that failed here already keeps its own reason.
        if (content && item->state() != MultiFileTransferItem::Failed)
            item->updateFromApplication(content);
        if (item->state() == MultiFileTransferItem::Pending || item->state() == MultiFileTransferItem::Active) {
            // A receiver ends the session with success once it has every file: then what
            // went out whole arrived, though its confirmation did not come first.
            const bool allSent = item->fullSize() && item->currentSize() >= *item->fullSize();
            // After a success, an active outgoing row at 100 of 100 bytes becomes Done, while one
            // at 60 of 100 fails with the note that the session ended.
            if (condition == Reason::Success && item->direction() == MultiFileTransferItem::Outgoing
                && item->state() == MultiFileTransferItem::Active && allSent)
                item->setState(MultiFileTransferItem::Done);
            else if (condition == Reason::Success || condition == Reason::NoReason)
                item->setState(MultiFileTransferItem::Failed, tr("The session ended"));
            // Otherwise the row did not arrive for the reason the session ended with.
            else
                item->setFailed(ended);
        }
        emit item->updated();
    });
    showEndButtons();
}

void MultiFileTransferDlg::Private::updateFileCount()
{
    // The call names the dialog's class because Private has no translation context of its own; a
    // bare tr() would look the text up under QObject.
    lblStatus->setText(MultiFileTransferDlg::tr("%n file(s)", nullptr, model->itemCount()));
}

void MultiFileTransferDlg::Private::addRowClicked(const QModelIndex &index)
{
    // Only a row whose state role reads as 0 opens the chooser; a click on a row with another
    // state is ignored.
    if (!model->isAddEnabled() || index.data(MultiFileTransferModel::StateRole).toInt() != 0)
        return;
    const QStringList files = choosers.openFiles ? choosers.openFiles(q, tr("Open Files"))
                                                 : FileUtil::chooseFilesToOpen(q, tr("Open Files"), QString());
    if (!files.isEmpty())
        addFiles(files);
}

// The model is made after the form and given to its list, and the file count comes last because it
// reads the model. Close stays hidden until showEndButtons() shows it, and Abort stays hidden.
MultiFileTransferDlg::MultiFileTransferDlg(KivAccount *account, QWidget *parent)
    : QDialog(parent)
    , d(new Private(this, account))
{
    setAttribute(Qt::WA_DeleteOnClose);
    d->buildForm();
    d->lblMyAvatar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(d->lblMyAvatar, &QWidget::customContextMenuRequested, d.get(), &Private::showAccountMenu);
    d->model = new MultiFileTransferModel(this);
    d->listView->setModel(d->model);
    d->listView->setItemDelegate(new MultiFileTransferDelegate(this));
    d->buttonBox->button(QDialogButtonBox::Abort)->hide();
    d->buttonBox->button(QDialogButtonBox::Close)->hide();
    connect(d->listView, &QListView::clicked, d.get(), &Private::addRowClicked);
    d->updateMyInfo();
    d->updatePeerInfo();
    d->updateFileCount();
}

MultiFileTransferDlg::~MultiFileTransferDlg()
{
    // The rows go before the private part their signals reach.
    delete d->model;
    // The model was a child of the window; deleting it also takes it out of the parent's list, so
    // it is not deleted a second time.
    d->model = nullptr;
}

void MultiFileTransferDlg::setChoosers(const Choosers &choosers)
{
    d->choosers = choosers;
}

// Ties the window to an offer. Without an offer or its session nothing is set up and the window
// stays as built.
void MultiFileTransferDlg::initIncoming(IncomingTransfer *transfer)
{
    XMPP::Jingle::Session *session = transfer ? transfer->session() : nullptr;
    if (!session)
        return;
    d->transfer = transfer;
    d->session = session;
    connect(session, &XMPP::Jingle::Session::terminated, d.get(), &Private::sessionTerminated);
    d->peer = transfer->peer();
    d->updatePeerInfo();
    QPushButton *action = d->buttonBox->button(QDialogButtonBox::Apply);
    action->setText(tr("Receive"));
    const QList<IncomingTransfer::File> files = transfer->files();
    for (int i = 0; i < files.size(); ++i) {
        FileContent *content = transfer->content(i);
        if (!content)
            continue;
        const IncomingTransfer::File &file = files.at(i);
        MultiFileTransferItem *item
            = d->model->addTransfer(MultiFileTransferItem::Incoming, Transfers::offeredName(file.name), file.size);
        // The place in the offer is stored, not the row number. If the second of three files has
        // no content, the third gets row 1 but place 2, and the offer's methods expect the 2.
        d->offered.insert(item, i);
        d->bindRow(content, item);
        // The offer reports changes for all its files through one signal, so each row picks out
        // its own place. The row is the context, which ends the connection when it goes.
        connect(transfer, &IncomingTransfer::fileChanged, item, [this, item, i](int index) {
            if (index == i)
                d->offeredFileChanged(item, i);
        });
        connect(transfer, &IncomingTransfer::fileFailed, item, [item, i](int index, const QString &error) {
            if (index == i)
                item->setState(MultiFileTransferItem::Failed, error);
        });
        if (!file.thumbnail.isEmpty() && d->account) {
            // The loader has no owner here; it deletes itself after it has answered. Empty data or
            // data that is no picture leaves the row's thumbnail as it was.
            auto *loader = new BinaryUriLoader(d->account, d->peer, file.thumbnail);
            const QPointer<MultiFileTransferItem> row(item);
            connect(loader, &BinaryUriLoader::ready, item, [row](const QByteArray &data) {
                QPixmap pixmap;
                if (row && !data.isEmpty() && pixmap.loadFromData(data))
                    row->setThumbnail(QIcon(pixmap));
            });
        }
    }
    connect(action, &QPushButton::pressed, d.get(), &Private::startReceiving);
    d->updateFileCount();
    // A session the peer already ended before the window opened.
    if (session->state() == State::Finished)
        d->sessionTerminated();
}

void MultiFileTransferDlg::initOutgoing(const XMPP::Jid &peer, const QStringList &paths)
{
    d->peer = peer;
    d->updatePeerInfo();
    // There is no session yet, so this only lists the files; their contents are made when Send is
    // pressed.
    d->addFiles(paths);
    QPushButton *action = d->buttonBox->button(QDialogButtonBox::Apply);
    action->setText(tr("Send"));
    connect(action, &QPushButton::clicked, d.get(), &Private::startSending);
    d->lblPeerAvatar->setContextMenuPolicy(Qt::CustomContextMenu);
    // Only a transfer to send lets the user choose the resource: an offer already comes from a
    // fixed address.
    connect(d->lblPeerAvatar, &QWidget::customContextMenuRequested, d.get(), &Private::showResourceMenu);
}

// A session that is still open is ended as a success. One that is finishing or finished is not
// ended a second time.
void MultiFileTransferDlg::accept()
{
    if (d->session && d->session->state() < State::Finishing)
        d->session->terminate(Reason::Success);
    QDialog::accept();
}

void MultiFileTransferDlg::reject()
{
    // Closing after the last byte went out is no cancel: the files are the peer's.
    if (d->session && d->session->state() < State::Finishing)
        d->session->terminate(d->everythingSent() ? Reason::Success : Reason::Cancel);
    QDialog::reject();
}

// Entering follows the same rule as moving: files are welcome while the model still takes new
// rows.
void MultiFileTransferDlg::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void MultiFileTransferDlg::dragMoveEvent(QDragMoveEvent *event)
{
    if (d->model->isAddEnabled())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MultiFileTransferDlg::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (d->model->isAddEnabled())
        event->accept();
    else
        event->ignore();
}

void MultiFileTransferDlg::dropEvent(QDropEvent *event)
{
    if (!d->model->isAddEnabled() || !event->mimeData()) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        // An address that is not a local file gives an empty path and is left out. If none remains
        // the drop is ignored; folders pass here but are skipped by addFiles().
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            paths.append(path);
    }
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    d->addFiles(paths);
    event->acceptProposedAction();
}

// Starts fetching as soon as it is built. The answer comes from a zero timer even when the address
// is turned down, so the caller has time to connect to ready() after the constructor returns.
BinaryUriLoader::BinaryUriLoader(KivAccount *account, const XMPP::Jid &jid, const QUrl &uri)
{
    const QString text = uri.toString();
    XMPP::Client *client = account ? account->client() : nullptr;
    if (!text.startsWith(QLatin1String("cid:")) || !client || !client->rootTask()) {
        // Only the peer's own bits of binary are fetched.
        QTimer::singleShot(0, this, [this] { finish(QByteArray()); });
        return;
    }
    auto *task = new XMPP::JT_BitsOfBinary(client->rootTask());
    // The task deletes itself once finished: take its bytes at once, answer on the next turn.
    connect(task, &XMPP::Task::finished, this, [this, task] {
        const QByteArray data = task->success() ? task->data().data() : QByteArray();
        QTimer::singleShot(0, this, [this, data] { finish(data); });
    });
    // Drops the "cid:" in front: "cid:abc" is asked for as "abc".
    task->get(jid, text.mid(4));
    task->go(true);
}

// The one way out for both success and failure, where empty data means that nothing was fetched.
// The object goes after this, so receivers must not keep it.
void BinaryUriLoader::finish(const QByteArray &data)
{
    emit ready(data);
    deleteLater();
}

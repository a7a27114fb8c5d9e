/*
 * Lists files about to be shared, uploads them when the user presses Share, and gives the
 * resulting messages to a callback. publish() splits the rows into files that are already
 * published and files to start, and counts the latter in inProgress. Each upload that ends, plain
 * or sealed, lowers that count, and the one that brings it to zero calls finish(). finish() hands
 * over what succeeded, then either lets the dialog go or keeps it for another round with the rest.
 * An item stays in owned until forget() releases it.
 */
#include "filesharedlg.h"

#include "accountenvironment.h"
#include "client.h"
#include "encryptedfileupload.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "fileutil.h"
#include "kivaccount.h"
#include "multifiletransferdelegate.h"
#include "multifiletransferitem.h"
#include "multifiletransfermodel.h"
#include "pixmapratiolabel.h"
#include "reference.h"
#include "textformat.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

namespace {

// Null comes back for a missing account or environment; the two static openers then return null
// before they touch any file.
FileSharingManager *sharingOf(KivAccount *account)
{
    AccountEnvironment *environment = account ? account->environment() : nullptr;
    return environment ? environment->fileSharingManager() : nullptr;
}

// The dialog is shown without blocking, so this returns before the user has pressed Share and the
// outcome arrives through the callback. The dialog deletes itself when closed, so a caller that
// keeps the pointer needs to guard it.
FileShareDlg *showWith(KivAccount *account, const XMPP::Jid &myJid, const XMPP::Jid &peer,
    const QList<FileSharingItem *> &items, const FileShareDlg::Callback &callback, QWidget *parent)
{
    if (items.isEmpty())
        return nullptr;
    auto *dialog = new FileShareDlg(account, myJid, peer, items, callback, parent);
    dialog->show();
    return dialog;
}

// The row carries its item as a QObject pointer in a dynamic property, hence the cast. A property
// cleared by forget() gives null, which marks a row whose file has already been handed over.
FileSharingItem *publisherOf(const MultiFileTransferItem *row)
{
    return qobject_cast<FileSharingItem *>(row->property("publisher").value<QObject *>());
}

// Both ways of publishing must be done: an item with only HttpPublished set still counts as
// unpublished and goes through publish() again.
bool isPublished(const FileSharingItem *item)
{
    const FileSharingItem::PublishFlags flags = item->publishFlags();
    return (flags & FileSharingItem::HttpPublished) && (flags & FileSharingItem::XmppPublished);
}

} // namespace

FileShareDlg *FileShareDlg::shareFiles(
    KivAccount *account, const XMPP::Jid &myJid, const XMPP::Jid &peer, const Callback &callback, QWidget *parent)
{
    FileSharingManager *sharing = sharingOf(account);
    if (!sharing)
        return nullptr;
    const QStringList paths = FileUtil::chooseFilesToOpen(parent, tr("Open Files For Sharing"), QString());
    if (paths.isEmpty())
        return nullptr;
    return showWith(account, myJid, peer, sharing->addFiles(paths, account->client()), callback, parent);
}

FileShareDlg *FileShareDlg::fromMimeData(KivAccount *account, const XMPP::Jid &myJid, const XMPP::Jid &peer,
    const QMimeData *data, const Callback &callback, QWidget *parent)
{
    FileSharingManager *sharing = sharingOf(account);
    if (!sharing)
        return nullptr;
    return showWith(account, myJid, peer, sharing->addMimeData(data, account->client()), callback, parent);
}

FileShareDlg::FileShareDlg(KivAccount *account, const XMPP::Jid &myJid, const XMPP::Jid &peer,
    const QList<FileSharingItem *> &items, const Callback &callback, QWidget *parent)
    : QDialog(parent)
    , account(account)
    , myJid(myJid)
    , peer(peer)
    , callback(callback)
{
    // The hand-over methods call the callback without testing it, so it must not be empty; the
    // assert checks this only in builds with asserts on.
    Q_ASSERT(callback);
    setObjectName(QStringLiteral("FileShareDlg"));
    setWindowTitle(tr("Share Files"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 600);

    auto *top = new QVBoxLayout(this);
    top->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *column = new QVBoxLayout;
    column->setObjectName(QStringLiteral("verticalLayout"));
    ui.pixmapRatioLabel = new PixmapRatioLabel(this);
    ui.pixmapRatioLabel->setObjectName(QStringLiteral("pixmapRatioLabel"));
    ui.pixmapRatioLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(ui.pixmapRatioLabel);
    ui.lb_failure = new QLabel(this);
    ui.lb_failure->setObjectName(QStringLiteral("lb_failure"));
    ui.lb_failure->setTextFormat(Qt::PlainText);
    ui.lb_failure->setWordWrap(true);
    ui.lb_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui.lb_failure->hide();
    column->addWidget(ui.lb_failure);
    ui.lv_files = new QListView(this);
    ui.lv_files->setObjectName(QStringLiteral("lv_files"));
    column->addWidget(ui.lv_files);
    row->addLayout(column);
    top->addLayout(row);
    ui.lineEdit = new QLineEdit(this);
    ui.lineEdit->setObjectName(QStringLiteral("lineEdit"));
    top->addWidget(ui.lineEdit);
    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    top->addWidget(ui.buttonBox);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    ui.pixmapRatioLabel->hide();
    ui.lv_files->hide();
    model_ = new MultiFileTransferModel(this);
    model_->setAddEnabled(false);
    ui.lv_files->setModel(model_);
    ui.lv_files->setItemDelegate(new MultiFileTransferDelegate(this));

    QPushButton *share = ui.buttonBox->button(QDialogButtonBox::Apply);
    share->setDefault(true);
    share->setText(tr("Share"));
    // Apply does not carry the accept role, so a press runs publish() and leaves the dialog open
    // while the uploads go on.
    connect(share, &QPushButton::clicked, this, &FileShareDlg::publish);

    for (FileSharingItem *item : items) {
        owned.append(item);
        const QFileInfo file(item->fileName());
        // A path with no file behind it leaves the size empty, which is different from a size of
        // 0: the row then has no full size to fill up to.
        const std::optional<quint64> size
            = file.exists() ? std::optional<quint64>(quint64(file.size())) : std::optional<quint64>();
        MultiFileTransferItem *transfer = model_->addTransfer(MultiFileTransferItem::Outgoing, file.fileName(), size);
        transfer->setThumbnail(item->icon(QSize(64, 64)));
        if (isPublished(item)) {
            if (size)
                transfer->setCurrentSize(*size);
            transfer->setState(MultiFileTransferItem::Done);
        }
        transfer->setProperty("publisher", QVariant::fromValue<QObject *>(item));
        // Once hashed, a file shared before is known as published.
        if (item->isHashing()) {
            // The row is the context object, so the connection ends with it. The test for Pending
            // keeps a late hash from marking a row Done that publish() has already made Active;
            // that row's own end does it.
            connect(item, &FileSharingItem::hashed, transfer, [item, transfer]() {
                if (!isPublished(item) || transfer->state() != MultiFileTransferItem::Pending)
                    return;
                if (transfer->fullSize())
                    transfer->setCurrentSize(*transfer->fullSize());
                transfer->setState(MultiFileTransferItem::Done);
            });
        }
    }

    // Without a screen the size 1024 x 768 is assumed, which limits the picture to 512 x 384.
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
    const QSize half(qRound(screenSize.width() / 2.0), qRound(screenSize.height() / 2.0));
    // Only a single file can be shown as a picture. Several files, or one without a thumbnail,
    // leave the image null and bring up the list.
    if (items.size() == 1)
        image = items.first()->thumbnail(half);
    if (!image.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(image);
        // The picture is only ever made smaller: with a limit of 960 x 540, one of 1920 x 600
        // becomes 960 x 300, while one of 200 x 100 stays as it is.
        if (pixmap.width() > half.width() || pixmap.height() > half.height())
            pixmap = pixmap.scaled(half, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        ui.pixmapRatioLabel->setPixmap(pixmap);
        // The label takes the size of the picture but keeps its centre where it was.
        QRect geometry = ui.pixmapRatioLabel->geometry();
        const QPoint centre = geometry.center();
        geometry.setSize(pixmap.size());
        geometry.moveCenter(centre);
        ui.pixmapRatioLabel->setGeometry(geometry);
        ui.lv_files->hide();
        ui.pixmapRatioLabel->show();
    } else {
        ui.lv_files->show();
        ui.pixmapRatioLabel->hide();
    }
}

FileShareDlg::~FileShareDlg()
{
    // The guarded pointers turn null for items that were deleted elsewhere, and deleting null does
    // nothing.
    for (const QPointer<FileSharingItem> &item : std::as_const(owned))
        delete item.data();
}

void FileShareDlg::publish()
{
    QPushButton *share = ui.buttonBox->button(QDialogButtonBox::Apply);
    // A second press during a round would count the same rows into inProgress again; finish()
    // enables the button once the round is over and something failed.
    share->setEnabled(false);
    // Decided at each press, as the chat decides for each message it sends.
    encrypted = account && account->encryptsFor(peer);
    failed = false;
    failures.clear();
    shownFailures.clear();
    ui.lb_failure->hide();
    ui.lb_failure->clear();
    // Files are collected first and started in a second loop, so that inProgress has its full
    // value before the first upload can end. With three files it is 3 by then; started one by one,
    // a file that ends at once would bring the count back to 0 and finish the round too early.
    QList<QPair<FileSharingItem *, MultiFileTransferItem *>> toStart;
    model_->forEachItem([this, &toStart](MultiFileTransferItem *row) {
        FileSharingItem *item = publisherOf(row);
        // Rows of files handed over in an earlier round have none.
        if (!item)
            return;
        // In an encrypted round a plain copy already on the server does not help: the file must
        // still be sealed and uploaded, so this shortcut is for plain rounds only.
        if (!encrypted && isPublished(item)) {
            row->setState(MultiFileTransferItem::Done);
            if (row->fullSize())
                row->setCurrentSize(*row->fullSize());
            readyPublishers.append(item);
            return;
        }
        row->setCurrentSize(0);
        row->setState(MultiFileTransferItem::Active);
        ++inProgress;
        toStart.append({ item, row });
    });
    // Nothing had to be started, as when each file was published before. toStart is then empty, so
    // the loop below does nothing.
    if (inProgress == 0)
        finish();
    for (const auto &start : std::as_const(toStart)) {
        if (encrypted)
            startSealing(start.first, start.second);
        else
            startPublishing(start.first, start.second);
    }
}

// Progress and log go to the row and end with it, while the end of the upload goes to the dialog.
// itemFinished() cuts both sets, so a retry can connect afresh without doubled reports.
void FileShareDlg::startPublishing(FileSharingItem *item, MultiFileTransferItem *row)
{
    connect(item, &FileSharingItem::publishProgress, row,
        [row](size_t transferred) { row->setCurrentSize(qulonglong(transferred)); });
    connect(item, &FileSharingItem::publishFinished, this, [this, item, row] { itemFinished(item, row); });
    connect(item, &FileSharingItem::logChanged, row,
        [item, row] { row->setLogText(TextFormat::plainToRich(item->log().join(QLatin1Char('\n')))); });
    item->publish();
}

void FileShareDlg::startSealing(FileSharingItem *item, MultiFileTransferItem *row)
{
    // The reference points into the hash, where a new item gets a null entry that is filled here.
    // A retry finds the earlier upload and starts it again. The lambda for the end copies the
    // pointer itself, not the reference, so later changes to the hash do not affect it.
    EncryptedFileUpload *&upload = sealed[item];
    if (!upload) {
        // The sealing function holds a guarded account and its own copy of the address instead of
        // the dialog. If the account has gone it returns false.
        const QPointer<KivAccount> sealer = account;
        const XMPP::Jid to = peer;
        upload = new EncryptedFileUpload(
            account->client(), item->fileName(),
            [sealer, to](const QByteArray &plain, QByteArray *data, QByteArray *keyMaterial) {
                return sealer && sealer->encryptFileFor(to, plain, data, keyMaterial);
            },
            this);
    }
    const std::optional<qulonglong> size = row->fullSize();
    // The count is capped at the plain size: for a file of 1000 bytes, a report of 1010 sent is
    // shown as 1000. Without a known size the raw number is shown.
    connect(upload, &EncryptedFileUpload::progress, row, [row, size](qint64 sent) {
        // The sealed file is its tag longer than the plain one.
        row->setCurrentSize(size ? qMin<qulonglong>(qulonglong(sent), *size) : qulonglong(sent));
    });
    connect(upload, &EncryptedFileUpload::finished, this,
        [this, item, row, upload] { sealingFinished(item, row, upload); });
    upload->start();
}

void FileShareDlg::itemFinished(FileSharingItem *item, MultiFileTransferItem *row)
{
    // One end per item, even should the item report twice.
    disconnect(item, nullptr, this, nullptr);
    disconnect(item, nullptr, row, nullptr);
    if (!item->uploadError().isEmpty()) {
        rowFailed(row, item->uploadError());
    } else {
        row->setState(MultiFileTransferItem::Done);
        if (row->fullSize())
            row->setCurrentSize(*row->fullSize());
        // The item is recorded before the count goes down, because finish() reads the list as soon
        // as the count is 0.
        readyPublishers.append(item);
    }
    if (--inProgress == 0)
        finish();
}

// The counterpart of itemFinished() for sealed files. What is kept is the link and not the item
// alone, so handOverLinks() can build messages without asking the item for its plain address.
void FileShareDlg::sealingFinished(FileSharingItem *item, MultiFileTransferItem *row, EncryptedFileUpload *upload)
{
    disconnect(upload, nullptr, this, nullptr);
    disconnect(upload, nullptr, row, nullptr);
    if (upload->success()) {
        row->setState(MultiFileTransferItem::Done);
        if (row->fullSize())
            row->setCurrentSize(*row->fullSize());
        readyLinks.append({ item, upload->link() });
    } else {
        rowFailed(row, upload->errorString());
    }
    if (--inProgress == 0)
        finish();
}

// The row keeps its item, which is how the next publish() finds the file again. The reason is
// stored in two wordings, one for the chat and one for the dialog's own label.
void FileShareDlg::rowFailed(MultiFileTransferItem *row, const QString &reason)
{
    row->setState(MultiFileTransferItem::Failed, reason);
    row->setLogText(TextFormat::plainToRich(reason));
    failed = true;
    failures.append(tr("Not shared: %1 (%2). Nothing was sent for it; Retry in the Share Files window tries again.")
                        .arg(row->fileName(), reason));
    shownFailures.append(tr("Not shared: %1 (%2). Retry tries again.").arg(row->fileName(), reason));
}

// Runs once per round, when no upload is open. Successful files are handed over even if others
// failed, so a retry deals only with the failed ones.
void FileShareDlg::finish()
{
    const QString text = ui.lineEdit->text();
    if (encrypted)
        handOverLinks(text);
    else
        handOverPlain(text);
    if (!failed) {
        // Deletion is deferred because this can run inside a signal of an item or an upload, or
        // inside publish(), which still goes on after the call.
        deleteLater();
        return;
    }
    // The chat says what went wrong; the dialog stays with what is left to try again.
    for (const QString &line : std::as_const(failures)) {
        // The file name and the reason may contain characters such as < or &, so the line is
        // escaped before it goes to the chat.
        if (account)
            account->showSystemLine(peer, line.toHtmlEscaped());
    }
    // The picture shown instead of the list does not tell its state: the dialog says it.
    if (ui.lv_files->isHidden()) {
        ui.lb_failure->setText(shownFailures.join(QLatin1Char('\n')));
        ui.lb_failure->show();
    }
    QPushButton *retry = ui.buttonBox->button(QDialogButtonBox::Apply);
    retry->setText(tr("Retry"));
    retry->setEnabled(true);
    raise();
}

// Builds one message for all ready files. With the text "Hi" and a link of 20 characters, the
// space makes the body 3 long, so the reference covers 3 to 23 and the next file starts after
// another space.
void FileShareDlg::handOverPlain(const QString &text)
{
    // With no file ready nothing is sent, and the text stays in the field for the retry.
    if (readyPublishers.isEmpty())
        return;
    SharedMessage message;
    message.body = text;
    const QString ownJid = myJid.full();
    for (FileSharingItem *item : std::as_const(readyPublishers)) {
        XMPP::Reference reference = item->toReference(ownJid);
        const QUrl url = item->remoteUrl();
        QString shown;
        if (url.isValid()) {
            shown = QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
        } else {
            // The server has no upload service: peers fetch the file from us through Jingle.
            const std::optional<qint64> size = item->size();
            shown = QStringLiteral("SIMS(") + item->mimeType() + QStringLiteral(", ")
                + (size ? QString::number(*size) + QStringLiteral("B, ") : QStringLiteral("stream "))
                + tr("requires compliant client") + QLatin1Char(')');
        }
        // A space parts the link from what comes before it, and stays out of its span.
        if (!message.body.isEmpty())
            message.body += QLatin1Char(' ');
        // Positions are counted in code points, not in QString units: an emoji before the link is
        // one code point but two units, and would shift the range.
        const int begin = XMPP::Reference::codePointCount(message.body);
        message.body += shown;
        reference.setRange(begin, begin + XMPP::Reference::codePointCount(shown));
        message.references.append(reference);
        forget(item);
    }
    readyPublishers.clear();
    // The text went with these files; a retry of the others does not send it again.
    ui.lineEdit->clear();
    // The callback comes last, when the ready list and the text field are already empty.
    callback(message);
}

void FileShareDlg::handOverLinks(const QString &text)
{
    if (readyLinks.isEmpty())
        return;
    // A link is a message of its own: peers take a body that is just the link as the file.
    QList<SharedMessage> messages;
    // The text goes first and also requires encryption: a text with two files makes three
    // messages, a text alone with no ready file makes none.
    if (!text.isEmpty())
        messages.append({ text, {}, true });
    for (const auto &ready : std::as_const(readyLinks)) {
        messages.append({ ready.second, {}, true });
        forget(ready.first);
    }
    readyLinks.clear();
    ui.lineEdit->clear();
    for (const SharedMessage &message : std::as_const(messages))
        callback(message);
}

// Ends the dialog's claim on an item. Once out of owned it is no longer reached by the destructor,
// so it has to be scheduled for deletion here, together with its sealed upload if it has one.
void FileShareDlg::forget(FileSharingItem *item)
{
    owned.removeAll(item);
    // The rows keep pointing at the item for their property; clear it before it goes.
    model_->forEachItem([item](MultiFileTransferItem *row) {
        if (publisherOf(row) == item)
            row->setProperty("publisher", QVariant());
    });
    // Both may be reporting right now: they go once that is over.
    if (EncryptedFileUpload *upload = sealed.take(item))
        upload->deleteLater();
    item->deleteLater();
}

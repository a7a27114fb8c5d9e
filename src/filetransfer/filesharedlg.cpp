/*
 * Turns a list of files into message text with references. Both static entry points get their
 * items from the sharing manager and show a dialog that owns them. Share calls publish, which
 * starts the items and counts them in inProgress; itemFinished counts down, and at zero finish
 * builds the body, deletes the items and runs the callback. A row finds its item through the
 * "publisher" property, so that link has to hold until the item is deleted.
 */
#include "filesharedlg.h"

#include "accountenvironment.h"
#include "client.h"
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
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

namespace {

// Null when the account or its environment is missing; both entry points then return null before
// asking for any file.
FileSharingManager *sharingOf(KivAccount *account)
{
    AccountEnvironment *environment = account ? account->environment() : nullptr;
    return environment ? environment->fileSharingManager() : nullptr;
}

FileShareDlg *showWith(KivAccount *account, const XMPP::Jid &myJid, const QList<FileSharingItem *> &items,
    const FileShareDlg::Callback &callback, QWidget *parent)
{
    if (items.isEmpty())
        return nullptr;
    auto *dialog = new FileShareDlg(account, myJid, items, callback, parent);
    dialog->show();
    return dialog;
}

// Null once finish() has cleared the row's property, so callers test the result.
FileSharingItem *publisherOf(const MultiFileTransferItem *row)
{
    return qobject_cast<FileSharingItem *>(row->property("publisher").value<QObject *>());
}

// Both flags are needed: an item published over HTTP alone still goes through publish().
bool isPublished(const FileSharingItem *item)
{
    const FileSharingItem::PublishFlags flags = item->publishFlags();
    return (flags & FileSharingItem::HttpPublished) && (flags & FileSharingItem::XmppPublished);
}

} // namespace

FileShareDlg *FileShareDlg::shareFiles(
    KivAccount *account, const XMPP::Jid &myJid, const Callback &callback, QWidget *parent)
{
    FileSharingManager *sharing = sharingOf(account);
    if (!sharing)
        return nullptr;
    const QStringList paths = FileUtil::chooseFilesToOpen(parent, tr("Open Files For Sharing"), QString());
    if (paths.isEmpty())
        return nullptr;
    return showWith(account, myJid, sharing->addFiles(paths, account->client()), callback, parent);
}

FileShareDlg *FileShareDlg::fromMimeData(
    KivAccount *account, const XMPP::Jid &myJid, const QMimeData *data, const Callback &callback, QWidget *parent)
{
    FileSharingManager *sharing = sharingOf(account);
    if (!sharing)
        return nullptr;
    return showWith(account, myJid, sharing->addMimeData(data, account->client()), callback, parent);
}

FileShareDlg::FileShareDlg(KivAccount *account, const XMPP::Jid &myJid, const QList<FileSharingItem *> &items,
    const Callback &callback, QWidget *parent)
    : QDialog(parent)
    , account(account)
    , myJid(myJid)
    , callback(callback)
{
    // finish() calls the callback without testing it, and an empty std::function would throw
    // there.
    Q_ASSERT(callback);
    setObjectName(QStringLiteral("FileShareDlg"));
    setWindowTitle(tr("Share Files"));
    // Cancel and closing the window both destroy the dialog, and with it the items still in owned.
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

    // The button box emits neither accepted nor rejected for an Apply button, so Share needs its
    // own connection to clicked.
    QPushButton *share = ui.buttonBox->button(QDialogButtonBox::Apply);
    share->setDefault(true);
    share->setText(tr("Share"));
    connect(share, &QPushButton::clicked, this, &FileShareDlg::publish);

    for (FileSharingItem *item : items) {
        owned.append(item);
        const QFileInfo file(item->fileName());
        // The size stays unset when no file exists under the item's name; the progress code then
        // leaves the current size alone instead of filling it up.
        const std::optional<quint64> size
            = file.exists() ? std::optional<quint64>(quint64(file.size())) : std::optional<quint64>();
        MultiFileTransferItem *transfer = model_->addTransfer(MultiFileTransferItem::Outgoing, file.fileName(), size);
        transfer->setThumbnail(item->icon(QSize(64, 64)));
        // An item published earlier is shown as complete from the start, and publish() will not
        // start it again.
        if (isPublished(item)) {
            if (size)
                transfer->setCurrentSize(*size);
            transfer->setState(MultiFileTransferItem::Done);
        }
        transfer->setProperty("publisher", QVariant::fromValue<QObject *>(item));
    }

    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
    // Upper limit for the preview: a 1920 by 1080 screen gives 960 by 540, and without any screen
    // the fallback gives 512 by 384.
    const QSize half(qRound(screenSize.width() / 2.0), qRound(screenSize.height() / 2.0));
    // Only a single item gets a preview. With several, image stays null and the list is shown
    // instead.
    if (items.size() == 1)
        image = items.first()->thumbnail(half);
    if (!image.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(image);
        // Shrinks but never enlarges. With a limit of 960 by 540, a square picture of 1000 pixels
        // becomes 540 by 540.
        if (pixmap.width() > half.width() || pixmap.height() > half.height())
            pixmap = pixmap.scaled(half, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        ui.pixmapRatioLabel->setPixmap(pixmap);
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
    // Items already turned into references have left owned. A QPointer whose item was deleted
    // elsewhere is null, and deleting null does nothing.
    for (const QPointer<FileSharingItem> &item : std::as_const(owned))
        delete item.data();
}

void FileShareDlg::publish()
{
    // Disabled first, so a second click cannot connect and count the same rows again.
    ui.buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
    QList<FileSharingItem *> toStart;
    model_->forEachItem([this, &toStart](MultiFileTransferItem *row) {
        FileSharingItem *item = publisherOf(row);
        if (!item)
            return;
        if (isPublished(item)) {
            row->setState(MultiFileTransferItem::Done);
            if (row->fullSize())
                row->setCurrentSize(*row->fullSize());
            readyPublishers.append(item);
            return;
        }
        row->setState(MultiFileTransferItem::Active);
        // With the row as context, this connection ends when the row is destroyed, so the captured
        // pointer is not used after that.
        connect(item, &FileSharingItem::publishProgress, row,
            [row](size_t transferred) { row->setCurrentSize(qulonglong(transferred)); });
        connect(item, &FileSharingItem::publishFinished, this, [this, item, row] { itemFinished(item, row); });
        connect(item, &FileSharingItem::logChanged, row,
            [item, row] { row->setLogText(TextFormat::plainToRich(item->log().join(QLatin1Char('\n')))); });
        ++inProgress;
        toStart.append(item);
    });
    // With nothing to wait for, no itemFinished call will come, so the result is handed over here;
    // toStart is empty in that case.
    if (inProgress == 0)
        finish();
    // Started only after every row is counted. If two items were started inside the loop and the
    // first ended at once, inProgress would fall from 1 to 0 and finish() would run without the
    // second.
    for (FileSharingItem *item : std::as_const(toStart))
        item->publish();
}

void FileShareDlg::itemFinished(FileSharingItem *item, MultiFileTransferItem *row)
{
    // One end per item, even should the item report twice.
    disconnect(item, nullptr, this, nullptr);
    disconnect(item, nullptr, row, nullptr);
    // Success is judged by whether the item has any URI, not by its publish flags.
    if (!item->uris().isEmpty()) {
        row->setState(MultiFileTransferItem::Done);
        if (row->fullSize())
            row->setCurrentSize(*row->fullSize());
    } else {
        row->setState(MultiFileTransferItem::Failed);
        failed = true;
    }
    // Failed items are added as well, so they too get a reference and a piece of the body.
    readyPublishers.append(item);
    if (--inProgress == 0)
        finish();
}

// Appends one piece per item to the typed text. Items that were already published come first, the
// others follow in the order they ended, which can differ from the order of the rows.
void FileShareDlg::finish()
{
    QString body = ui.lineEdit->text();
    QList<XMPP::Reference> references;
    const QString ownJid = myJid.full();
    for (FileSharingItem *item : std::as_const(readyPublishers)) {
        XMPP::Reference reference = item->toReference(ownJid);
        const QUrl url = item->remoteUrl();
        QString text;
        if (url.isValid()) {
            // A fully encoded URL is plain ASCII, so the Latin-1 conversion loses nothing.
            text = QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
        } else {
            const std::optional<qint64> size = item->size();
            // Stands in for a missing URL, for example "SIMS(image/png, 2048B, requires compliant
            // client)", or "SIMS(audio/ogg, stream requires compliant client)" when the size is
            // unknown.
            text = QStringLiteral("SIMS(") + item->mimeType() + QStringLiteral(", ")
                + (size ? QString::number(*size) + QStringLiteral("B, ") : QStringLiteral("stream "))
                + tr("requires compliant client") + QLatin1Char(')');
        }
        const QString piece = QStringLiteral(" %1").arg(text);
        // Taken before the piece is appended, while body.size() is still its starting index. With
        // "Hi" and a piece of nine characters, blank included, the range is 2 to 10.
        reference.setRange(int(body.size()), int(body.size() + piece.size() - 1));
        body += piece;
        references.append(reference);
        // From here the destructor no longer looks after this item; it is deleted at the end of
        // this pass.
        owned.removeAll(item);
        // The rows keep pointing at the item for their property; clear it before it goes.
        model_->forEachItem([item](MultiFileTransferItem *row) {
            if (publisherOf(row) == item)
                row->setProperty("publisher", QVariant());
        });
        delete item;
    }
    // The pointers in the list dangle after the deletes above.
    readyPublishers.clear();
    callback(references, body);
    // After a failure the dialog stays open with its rows and their states until the user closes
    // it.
    if (!failed)
        deleteLater();
}

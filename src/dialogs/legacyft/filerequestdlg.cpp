/*
 * Takes one legacy file transfer up to the moment its data channel opens, either offering a local
 * file or answering an offer. Two constructors set up the same form for the two directions, and
 * doStart() is the start action of both, branching on the sending flag. From there a
 * FileTransferHandler negotiates and reports back by signals that lead to ft_connected(), which
 * passes the handler on to the manager window, or to ft_error(), which discards it. The handler
 * pointer, the busy indicator and the accept timer are shared state that has to be settled
 * together when a negotiation ends, because done() takes a running indicator to mean that closing
 * would cancel a transfer.
 */
#include "filerequestdlg.h"

#include "accountlabel.h"
#include "busywidget.h"
#include "client.h"
#include "filetransdlg.h"
#include "filetransfer.h"
#include "filetransferhandler.h"
#include "filetransferhost.h"
#include "fileutil.h"
#include "iconsetfactory.h"
#include "iconwidget.h"
#include "jt_bitsofbinary.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivtextview.h"
#include "transfers.h"
#include "userlistitem.h"
#include "windowhelpers.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

// Gives the plain byte count without scaling, so 1536 reads "1536 byte(s)". Going through
// FileRequestDlg::tr() puts the string in the dialog's translation context although this is a free
// function.
QString sizeText(qlonglong size)
{
    return FileRequestDlg::tr("%1 byte(s)").arg(size);
}

} // namespace

// Widgets and state of both directions. Those that one direction alone creates (accountBox when
// sending, accountLabel and timeLabel when receiving) stay null in the other, so shared code tests
// them first. Being nested in the dialog, the class may connect to its private slots.
class FileRequestDlg::Private {
public:
    Private(FileRequestDlg *q, FileTransferHost *host)
        : q(q)
        , host(host)
    {
        // Every way of closing therefore deletes the dialog. Qt does so through deleteLater(),
        // which is why slots can still use the dialog and its data after calling close().
        q->setAttribute(Qt::WA_DeleteOnClose);
        buildForm();
    }

    FileRequestDlg *q = nullptr;
    FileTransferHost *host = nullptr;
    // Becomes null by itself if the account is destroyed while the dialog is open, so doStart()
    // and the destructor test it before use.
    QPointer<KivAccount> account;
    XMPP::Jid jid;
    AccountsComboBox *accountBox = nullptr;
    QLabel *identityLabel = nullptr;
    AccountLabel *accountLabel = nullptr;
    QLabel *timeLabel = nullptr;
    KivTextView *description = nullptr;
    // Null for a sender until doStart(), set from the beginning for a receiver, and null again
    // once the handler was dropped or handed over. While it is set, the dialog is responsible for
    // deleting it.
    FileTransferHandler *handler = nullptr;
    QString fileName;
    qlonglong fileSize = 0;
    bool sending = false;
    // Used on the receiving side: it runs from the moment the offer is accepted until the first
    // status message, the connection, an error or a cancel.
    QTimer acceptTimer;
    QPointer<XMPP::JT_BitsOfBinary> thumbnailTask;

    QLabel *accountPlaceholder = nullptr;
    QLabel *lb_to = nullptr;
    QLineEdit *le_to = nullptr;
    QLineEdit *le_fname = nullptr;
    IconToolButton *tb_browse = nullptr;
    QLabel *lb_size = nullptr;
    QLabel *lb_thumbnail = nullptr;
    QLabel *lb_status = nullptr;
    BusyWidget *busy = nullptr;
    QPushButton *pb_stop = nullptr;
    QPushButton *pb_start = nullptr;

    // The four functions that follow are optional one by one: where one is empty, the code shows
    // the real file box, message box or question instead.
    FileChooser openChooser;
    FileChooser saveChooser;
    MessageReporter reporter;
    std::function<bool()> cancelConfirmer;

    void buildForm();
    QHBoxLayout *identityRow();
    void message(const QString &title, const QString &text) const
    {
        if (reporter)
            reporter(title, text);
        else
            QMessageBox::information(q, title, text);
    }
    // Both severities end in the same reporter, so a replacement receives title and text but can't
    // tell an error box from an information box.
    void critical(const QString &title, const QString &text) const
    {
        if (reporter)
            reporter(title, text);
        else
            QMessageBox::critical(q, title, text);
    }
    // The stop button is left out on purpose of the call: while the inputs are locked it is the
    // user's way to cancel.
    void setInputsEnabled(bool enabled)
    {
        if (accountBox)
            accountBox->setEnabled(enabled);
        le_to->setEnabled(enabled);
        le_fname->setEnabled(enabled);
        tb_browse->setEnabled(enabled);
        description->setEnabled(enabled);
        pb_start->setEnabled(enabled);
    }
    // Detaches first, so that nothing the handler still emits reaches the dialog, and deletes
    // through the event loop, because ft_error() calls this from inside one of the handler's own
    // signals. Calling it again is harmless, as the pointer is null by then.
    void dropHandler()
    {
        if (!handler)
            return;
        QObject::disconnect(handler, nullptr, q, nullptr);
        handler->deleteLater();
        handler = nullptr;
    }
    // Called just before send() or accept(), so that a signal raised within those calls is already
    // caught. On the receiving side it must come after the early returns of doStart(): connecting
    // before the save box would double every connection when the user cancels the box and tries
    // again.
    void connectHandler()
    {
        connect(handler, &FileTransferHandler::accepted, q, &FileRequestDlg::ft_accepted);
        connect(handler, &FileTransferHandler::statusMessage, q, &FileRequestDlg::ft_statusMessage);
        connect(handler, &FileTransferHandler::connected, q, &FileRequestDlg::ft_connected);
        connect(handler, &FileTransferHandler::error, q, &FileRequestDlg::ft_error);
    }
};

// The row above the form, in place of its placeholder, that starts with "Identity: ".
QHBoxLayout *FileRequestDlg::Private::identityRow()
{
    auto *frame = new QFrame(q);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    identityLabel = new QLabel(FileRequestDlg::tr("Identity: "), frame);
    row->addWidget(identityLabel);
    replaceWidgetInLayout(accountPlaceholder, frame);
    return row;
}

// Builds what both directions share, in a neutral state: the address is read-only and the buttons
// carry bare captions until a constructor changes them. The strings are looked up in the
// "FileTrans" context, not in the dialog's own, so replacing translate() by tr() would search for
// them elsewhere.
void FileRequestDlg::Private::buildForm()
{
    q->setObjectName(QStringLiteral("FileTrans"));
    auto *layout = new QVBoxLayout(q);
    layout->setObjectName(QStringLiteral("vboxLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    // Keeps the first place in the layout until identityRow() swaps in the real row, which differs
    // between sending and receiving.
    accountPlaceholder = new QLabel(QStringLiteral("accountlabel"), q);
    accountPlaceholder->setObjectName(QStringLiteral("lb_accountlabel"));
    layout->addWidget(accountPlaceholder);

    auto *toRow = new QHBoxLayout;
    toRow->setObjectName(QStringLiteral("hboxLayout"));
    toRow->setSpacing(6);
    lb_to = new QLabel(QCoreApplication::translate("FileTrans", "To:"), q);
    lb_to->setObjectName(QStringLiteral("lb_to"));
    le_to = new QLineEdit(q);
    le_to->setObjectName(QStringLiteral("le_to"));
    le_to->setMinimumWidth(100);
    le_to->setReadOnly(true);
    toRow->addWidget(lb_to);
    toRow->addWidget(le_to);
    layout->addLayout(toRow);

    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    auto *fileLabel = new QLabel(QCoreApplication::translate("FileTrans", "File:"), q);
    fileLabel->setObjectName(QStringLiteral("textLabel2"));
    le_fname = new QLineEdit(q);
    le_fname->setObjectName(QStringLiteral("le_fname"));
    le_fname->setReadOnly(true);
    tb_browse = new IconToolButton(q);
    tb_browse->setObjectName(QStringLiteral("tb_browse"));
    tb_browse->setKivIcon(QStringLiteral("kiv/browse"));
    auto *sizeLabel = new QLabel(QCoreApplication::translate("FileTrans", "Size:"), q);
    sizeLabel->setObjectName(QStringLiteral("textLabel3"));
    lb_size = new QLabel(q);
    lb_size->setObjectName(QStringLiteral("lb_size"));
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(le_fname, 0, 1);
    grid->addWidget(tb_browse, 0, 2);
    grid->addWidget(sizeLabel, 1, 0);
    grid->addWidget(lb_size, 1, 1, 1, 2);
    layout->addLayout(grid);

    auto *descLabel = new QLabel(QCoreApplication::translate("FileTrans", "Description:"), q);
    descLabel->setObjectName(QStringLiteral("textLabel1"));
    layout->addWidget(descLabel);
    description = new KivTextView(q);
    description->setObjectName(QStringLiteral("te_desc"));
    description->setAcceptRichText(false);
    layout->addWidget(description);

    lb_thumbnail = new QLabel(q);
    lb_thumbnail->setObjectName(QStringLiteral("lb_thumbnail"));
    lb_thumbnail->setAlignment(Qt::AlignCenter);
    layout->addWidget(lb_thumbnail);
    lb_status = new QLabel(q);
    lb_status->setObjectName(QStringLiteral("lb_status"));
    lb_status->setWordWrap(true);
    layout->addWidget(lb_status);
    auto *line = new QFrame(q);
    line->setObjectName(QStringLiteral("line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("hboxLayout1"));
    buttons->setSpacing(6);
    busy = new BusyWidget(q);
    busy->setObjectName(QStringLiteral("busy"));
    pb_stop = new QPushButton(QCoreApplication::translate("FileTrans", "stop"), q);
    pb_stop->setObjectName(QStringLiteral("pb_stop"));
    pb_start = new QPushButton(QCoreApplication::translate("FileTrans", "start"), q);
    pb_start->setObjectName(QStringLiteral("pb_start"));
    pb_start->setDefault(true);
    buttons->addWidget(busy);
    buttons->addStretch(1);
    buttons->addWidget(pb_stop);
    buttons->addWidget(pb_start);
    layout->addLayout(buttons);
    q->resize(640, 600);
}

// Sets up the form for sending. Just the first entry of the files is used. With an empty list the
// file chooser opens by itself, and with direct set the offer goes out without waiting for the
// button.
FileRequestDlg::FileRequestDlg(
    const XMPP::Jid &jid, FileTransferHost *host, KivAccount *account, const QStringList &files, bool direct)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint)
    , d(new Private(this, host))
{
    d->jid = jid;
    d->sending = true;
    // A null account merely schedules a close, so the rest of the constructor still runs and has
    // to cope with null.
    updateIdentity(account);

    QHBoxLayout *row = d->identityRow();
    d->accountBox = new AccountsComboBox(row->parentWidget());
    d->accountBox->setObjectName(QStringLiteral("accountBox"));
    if (host)
        d->accountBox->setContactList(host->contactList());
    d->accountBox->setAccount(account);
    row->addWidget(d->accountBox, 1);
    // Picking another account changes who sends and nothing else: the address, file and
    // description already entered stay as they are.
    connect(d->accountBox, &AccountsComboBox::activated, this, &FileRequestDlg::updateIdentity);
    setTabOrder(d->accountBox, d->le_to);
    if (host && host->contactList())
        connect(
            host->contactList(), &KivContactList::accountCountChanged, this, &FileRequestDlg::updateIdentityVisibility);
    updateIdentityVisibility();

    setTabOrder(d->le_fname, d->description);
    setTabOrder(d->description, d->pb_stop);
    // The view is read-only by default; here the user writes the description.
    d->description->setReadOnly(false);
    d->description->installEventFilter(this);

    setWindowTitle(tr("Send File"));
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/upload")).icon());
    d->lb_thumbnail->hide();
    d->le_to->setText(jid.full());
    d->le_to->setReadOnly(false);
    d->pb_start->setText(tr("&Send"));
    d->pb_stop->setText(tr("&Close"));
    connect(d->tb_browse, &QToolButton::clicked, this, &FileRequestDlg::chooseFile);
    connect(d->pb_start, &QPushButton::clicked, this, &FileRequestDlg::doStart);
    connect(d->pb_stop, &QPushButton::clicked, this, &QWidget::close);
    d->lb_status->setText(tr("Ready"));
    d->description->setFocus();
    // Undone in the destructor, which uses the sending flag to choose between the host and the
    // account as the one to tell.
    if (host)
        host->trackDialog(this);

    if (files.isEmpty()) {
        // Waits for the event loop: opening the box here would block inside the constructor,
        // before the caller could use setOpenFileChooser().
        QTimer::singleShot(0, this, &FileRequestDlg::chooseFile);
        return;
    }
    const QString path = files.first();
    const QFileInfo info(path);
    if (info.isDir() || !info.exists()) {
        const QString text
            = info.isDir() ? tr("Sending folders is not supported.") : tr("The file '%1' does not exist.").arg(path);
        // After the constructor, so the caller can still set its seams.
        QTimer::singleShot(0, this, [this, text] {
            d->critical(tr("Error"), text);
            reject();
        });
        return;
    }
    FileUtil::setLastUsedSavePath(info.path());
    d->le_fname->setText(QDir::toNativeSeparators(info.filePath()));
    d->lb_size->setText(sizeText(info.size()));
    // Has to come after the fields are filled, because doStart() reads the path back from the file
    // name field, not from the files argument.
    if (direct)
        doStart();
}

FileRequestDlg::FileRequestDlg(
    const QDateTime &timeStamp, XMPP::FileTransfer *transfer, KivAccount *account, FileTransferHost *host)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint)
    , d(new Private(this, host))
{
    d->jid = transfer->peer();
    // The offer has its handler right away, but the dialog connects to its signals in doStart(),
    // once the user has accepted.
    d->handler = new FileTransferHandler(account, transfer);
    d->sending = false;
    updateIdentity(account);
    // Shown and proposed for saving as it would be written.
    d->fileName = Transfers::offeredName(transfer->fileName());
    d->fileSize = transfer->fileSize();

    QHBoxLayout *row = d->identityRow();
    QWidget *frame = row->parentWidget();
    d->accountLabel = new AccountLabel(frame);
    d->accountLabel->setAccount(account);
    d->accountLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *timeCaption = new QLabel(tr("Time:"), frame);
    d->timeLabel = new QLabel(QLocale().toString(timeStamp.time(), QLocale::ShortFormat), frame);
    d->timeLabel->setObjectName(QStringLiteral("timeLabel"));
    d->timeLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    d->timeLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    row->addWidget(d->accountLabel, 1);
    row->addWidget(timeCaption);
    row->addWidget(d->timeLabel);
    // Keeps the time beside its caption while the account label is hidden.
    row->addStretch(0);
    if (account && account->contactList())
        connect(account->contactList(), &KivContactList::accountCountChanged, this,
            &FileRequestDlg::updateIdentityVisibility);
    updateIdentityVisibility();

    d->description->setReadOnly(true);
    d->description->setPlainText(transfer->fileDescription());
    setTabOrder(d->le_fname, d->description);
    setTabOrder(d->description, d->pb_stop);

    d->lb_to->setText(tr("From:"));
    setWindowTitle(tr("Receive File"));
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/download")).icon());
    d->le_to->setText(d->jid.full());
    d->le_fname->setText(d->fileName);
    d->lb_size->setText(sizeText(d->fileSize));
    d->pb_start->setText(tr("&Accept"));
    d->pb_stop->setText(tr("&Reject"));
    d->lb_thumbnail->hide();
    d->tb_browse->hide();

    const XMPP::Thumbnail thumbnail = transfer->thumbnail();
    const QString uri = thumbnail.uri.toString();
    // Only bits-of-binary data from the offering peer itself; never any other kind of URL.
    if (thumbnail.isValid() && uri.startsWith(QLatin1String("cid:")) && account && account->client()) {
        d->lb_thumbnail->resize(int(thumbnail.width), int(thumbnail.height));
        auto *task = new XMPP::JT_BitsOfBinary(account->client()->rootTask());
        d->thumbnailTask = task;
        connect(task, &XMPP::Task::finished, this, &FileRequestDlg::thumbnailReceived);
        // Cuts the four characters of "cid:", so "cid:abc" asks the peer for "abc".
        task->get(d->jid, uri.mid(4));
        task->go(true);
    }

    connect(d->pb_start, &QPushButton::clicked, this, &FileRequestDlg::doStart);
    connect(d->pb_stop, &QPushButton::clicked, this, &QWidget::close);
    d->acceptTimer.setSingleShot(true);
    // Half a minute unless setAcceptTimeout() changes it. Setting it up here doesn't start it;
    // doStart() does, after a file name was chosen.
    d->acceptTimer.setInterval(30000);
    connect(&d->acceptTimer, &QTimer::timeout, this, &FileRequestDlg::t_timeout);
    d->lb_status->setText(tr("Ready"));
    d->pb_start->setFocus();
    if (account)
        account->trackDialog(this, XMPP::Jid());
}

FileRequestDlg::~FileRequestDlg()
{
    // After a hand-over to the manager the pointer is null and the transfer lives on. In every
    // other case the handler goes with the dialog.
    d->dropHandler();
    if (d->sending) {
        // The account of a received offer may be gone already, in which case there is nobody left
        // to tell.
        if (d->host)
            d->host->untrackDialog(this);
    } else if (d->account) {
        d->account->untrackDialog(this);
    }
    delete d;
}

void FileRequestDlg::setOpenFileChooser(const FileChooser &chooser)
{
    d->openChooser = chooser;
}

void FileRequestDlg::setSaveFileChooser(const FileChooser &chooser)
{
    d->saveChooser = chooser;
}

void FileRequestDlg::setMessageReporter(const MessageReporter &reporter)
{
    d->reporter = reporter;
}

void FileRequestDlg::setCancelConfirmer(const std::function<bool()> &confirmer)
{
    d->cancelConfirmer = confirmer;
}

// Also works after the offer was accepted: changing the interval of an active QTimer restarts it
// with the new one.
void FileRequestDlg::setAcceptTimeout(int msecs)
{
    d->acceptTimer.setInterval(msecs);
}

// Null if no account was ever given or if it has been destroyed since.
KivAccount *FileRequestDlg::account() const
{
    return d->account;
}

// Null leaves the earlier account in place and closes the dialog from the event loop. A direct
// close() would act on a half-built dialog, since both constructors call this before they have
// finished.
void FileRequestDlg::updateIdentity(KivAccount *account)
{
    if (!account) {
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    d->account = account;
}

// The choice or display of an account matters only when there are several: one enabled account
// hides the widgets, two show them, and so does a missing contact list hide them. The host's list
// is preferred, with the account's own as the fallback.
void FileRequestDlg::updateIdentityVisibility()
{
    KivContactList *list = d->host ? d->host->contactList() : nullptr;
    if (!list && d->account)
        list = d->account->contactList();
    const bool visible = list && list->enabledAccounts().size() > 1;
    if (d->accountBox)
        d->accountBox->setVisible(visible);
    if (d->accountLabel)
        d->accountLabel->setVisible(visible);
    if (d->identityLabel)
        d->identityLabel->setVisible(visible);
}

void FileRequestDlg::chooseFile()
{
    const QString path = d->openChooser ? d->openChooser(QString())
                                        : FileUtil::getOpenFileName(this, tr("Choose a file"), tr("All files (*)"));
    // A cancelled box returns an empty path and leaves the earlier file and size untouched.
    if (path.isEmpty())
        return;
    // Shown with the platform's separators; doStart() converts the text back before using it as a
    // path.
    d->le_fname->setText(QDir::toNativeSeparators(path));
    d->lb_size->setText(sizeText(QFileInfo(path).size()));
}

// Sends the offer or accepts the received one. Each check that fails returns before the form is
// changed, so the user can correct the input and press the button again.
void FileRequestDlg::doStart()
{
    if (!d->account || !d->account->ensureConnected(this))
        return;
    if (d->sending) {
        XMPP::Jid to(d->le_to->text().trimmed());
        // Checked here because the address field can be edited. An address without a domain is
        // refused even if it parses as valid.
        if (!to.isValid() || to.domain().isEmpty()) {
            d->message(tr("Error"), tr("The XMPP address specified is not valid.  Correct this and try again."));
            return;
        }
        const QString path = QDir::fromNativeSeparators(d->le_fname->text());
        const QFileInfo info(path);
        // The file is examined again at this point, since it may have been removed or replaced
        // after it was chosen.
        if (path.isEmpty() || !info.exists() || info.isDir()) {
            d->message(
                tr("Error"), tr("The file specified does not exist.  Choose a correct file name before sending."));
            return;
        }
        // An offer goes to one client of the contact: a bare address gets its best resource.
        if (to.resource().isEmpty()) {
            if (const UserListItem *contact = d->account->firstContactMatching(to)) {
                // If the contact is unknown or priority() finds no resource, the address stays
                // bare and the offer is sent to it as it is.
                const ContactResourceList &resources = contact->userResourceList();
                const auto best = resources.priority();
                if (best != resources.end())
                    to = to.withResource(best->name());
            }
        }
        // The form is locked for as long as the request is pending; ft_error() unlocks it for
        // another attempt.
        d->setInputsEnabled(false);
        d->pb_stop->setText(tr("&Cancel"));
        d->pb_stop->setFocus();
        // From here on done() asks before it closes the dialog.
        d->busy->start();
        d->lb_status->setText(tr("Requesting..."));
        d->fileName = info.fileName();
        d->fileSize = info.size();
        // Each attempt gets a handler of its own; the one of a failed attempt was dropped in
        // ft_error().
        d->handler = new FileTransferHandler(d->account);
        d->connectHandler();
        d->handler->send(to, path, d->description->getPlainText());
        return;
    }

    if (!d->handler)
        return;
    const QString proposed = Transfers::offeredName(d->fileName);
    const QString chosen = d->saveChooser
        ? d->saveChooser(proposed)
        : FileUtil::getSaveFileName(this, tr("Save As"), proposed, tr("All files (*)"));
    // Cancelling the save box doesn't reject the offer, and the user can still accept it later.
    if (chosen.isEmpty())
        return;
    Transfers *transfers = d->account->transfers();
    // Where writing begins: 0 for a new file, a positive value to continue one partly received,
    // and a negative value if this file is being transferred already. Without a Transfers object
    // it starts at 0.
    const qlonglong offset = transfers ? transfers->prepareStreamFile(chosen, d->fileSize, d->handler->canResume()) : 0;
    if (offset < 0) {
        d->message(tr("Error"), tr("This file is being transferred already!"));
        return;
    }
    const QString name = QFileInfo(chosen).fileName();
    // Disabling this one button is enough on the receiving side, where the text fields are
    // read-only and the browse button is hidden.
    d->pb_start->setEnabled(false);
    d->le_fname->setText(name);
    d->pb_stop->setText(tr("&Cancel"));
    d->pb_stop->setFocus();
    d->busy->start();
    d->lb_status->setText(tr("Accepting..."));
    // Started before accept(), so that a signal raised within that call finds the timer running
    // and stops it. The other order could leave it running after the sender had answered.
    d->acceptTimer.start();
    d->connectHandler();
    // The data is written beside the chosen file: "photo.png" grows as "photo.png.part". The
    // manager settles the final name when the transfer completes.
    d->handler->accept(name, chosen + QStringLiteral(".part"), offset);
}

void FileRequestDlg::ft_accepted()
{
    d->lb_status->setText(tr("Accepted!"));
}

// Even an empty message counts as a sign of life and stops the timer; it just doesn't replace the
// text shown.
void FileRequestDlg::ft_statusMessage(const QString &s)
{
    if (!s.isEmpty())
        d->lb_status->setText(s);
    d->acceptTimer.stop();
}

// Passes the running transfer on. The indicator stops first, or close() would ask whether to
// cancel, and the member is cleared while a local copy is kept, or the destructor would delete the
// handler that the manager is about to take.
void FileRequestDlg::ft_connected()
{
    d->acceptTimer.stop();
    d->busy->stop();
    FileTransferHandler *handler = d->handler;
    QObject::disconnect(handler, nullptr, this, nullptr);
    d->handler = nullptr;
    // The question from done() may still be open as a child of this dialog, and it no longer has a
    // negotiation to ask about.
    closeChildDialogs(this);
    close();
    FileTransDlg *manager = d->host ? d->host->fileTransferDialog() : nullptr;
    if (!manager) {
        // Without a manager nobody can own the transfer, so it ends here, through the event loop
        // because the handler is still emitting.
        handler->deleteLater();
        return;
    }
    manager->showWithoutActivation();
    manager->adoptTransfer(handler, 0, 0);
}

// Puts the state in order before it shows the message, because a modal box runs its own event loop
// in which timers and signals go on arriving. A sender gets the form back to try again; a receiver
// has nothing left to accept.
void FileRequestDlg::ft_error(int kind, int code, const QString &s)
{
    d->acceptTimer.stop();
    d->busy->stop();
    d->dropHandler();
    closeChildDialogs(this);
    if (d->sending) {
        d->setInputsEnabled(true);
        d->pb_stop->setText(tr("&Close"));
        d->lb_status->setText(tr("Ready"));
    }
    QString text;
    // The kind is looked at first and the code only for the remaining kinds, so a FileError with
    // code 2 is reported as a file error and not as a connection problem.
    if (kind == FileTransferHandler::Rejected) {
        text = tr("File was rejected by remote user.");
    } else if (kind == FileTransferHandler::FileError) {
        text = tr("File I/O error");
        if (!s.isEmpty())
            text += QStringLiteral(": ") + s;
    } else if (code == 1) {
        text = tr("Unable to negotiate transfer.\n\nThis can happen if the contact did not understand our request, "
                  "or if the\ncontact is offline.");
    } else if (code == 2) {
        text = tr("Unable to connect to peer for data transfer.\n\nEnsure that your Data Transfer settings are "
                  "proper.  If you are behind\na NAT router or firewall then you'll need to open the proper TCP "
                  "port\nor specify a Data Transfer Proxy in your account settings.");
    } else if (code == 3) {
        text = tr("Failure to either connect to, or activate, the Data Transfer Proxy.\n\nThis means that the Proxy "
                  "service is either not functioning or it is\nunreachable.  If you are behind a firewall, then "
                  "you'll need to ensure\nthat outgoing TCP connections are allowed.");
    } else if (code == 4) {
        text = tr("The connection to the contact was lost, or the contact cancelled the transfer.");
    } else {
        // Codes other than 1 to 4 get a general text, with the handler's own words added when
        // there are some.
        text = tr("The contact could not take the request.") + (s.isEmpty() ? QString() : QStringLiteral("\n\n") + s);
    }
    d->message(tr("Error"), text);
    // A received offer ends with any error. When sending, only a rejection closes the dialog;
    // after other failures it stays open for another attempt.
    if (!d->sending || kind == FileTransferHandler::Rejected)
        close();
}

// Drops the handler before the message, so that a late answer can't start the transfer while the
// box is open. The indicator is stopped so that close() doesn't ask about cancelling.
void FileRequestDlg::t_timeout()
{
    d->dropHandler();
    d->busy->stop();
    closeChildDialogs(this);
    d->message(tr("Error"), tr("Unable to accept the file.  Perhaps the sender has cancelled the request."));
    close();
}

void FileRequestDlg::thumbnailReceived()
{
    auto *task = qobject_cast<XMPP::JT_BitsOfBinary *>(sender());
    if (!task)
        return;
    const QByteArray bytes = task->data().data();
    // No data, or data that doesn't decode as an image further down, simply leaves the thumbnail
    // label hidden.
    if (bytes.isNull())
        return;
    QPixmap pixmap;
    if (pixmap.loadFromData(bytes)) {
        d->lb_thumbnail->setPixmap(pixmap);
        d->lb_thumbnail->show();
    }
}

// The close button, Escape and the window's own close all arrive here, since QDialog turns them
// into reject(). Returning without calling the base class keeps the dialog open.
void FileRequestDlg::done(int r)
{
    if (d->busy->isActive()) {
        const bool yes = d->cancelConfirmer
            ? d->cancelConfirmer()
            : QMessageBox::warning(this, tr("Warning"), tr("Are you sure you want to cancel the transfer?"),
                  QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes;
        if (!yes)
            return;
        // Stopped before the base class closes the dialog, so that neither the timer nor the
        // handler can act on it while its deletion is pending.
        d->busy->stop();
        d->acceptTimer.stop();
        d->dropHandler();
    }
    QDialog::done(r);
}

namespace {

// Either Enter key counts, but only with Ctrl or Alt: plain Enter and Shift+Enter keep their usual
// meaning, such as a line break in the description.
bool isStartKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

} // namespace

void FileRequestDlg::keyPressEvent(QKeyEvent *event)
{
    if (isStartKey(event)) {
        if (d->pb_start->isEnabled())
            doStart();
        // Consumed even while the start button is disabled, so pressing the keys again during a
        // request neither starts a second one nor reaches QDialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Installed on the description by the sending constructor alone, where that view takes typed text.
bool FileRequestDlg::eventFilter(QObject *watched, QEvent *event)
{
    // The description would take the key as a line break before the dialog sees it.
    if (watched == d->description && event->type() == QEvent::KeyPress && isStartKey(static_cast<QKeyEvent *>(event))) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

/*
 * Copies the flat-file history into the SQLite store behind a modal dialog, as one transaction
 * that is either kept whole or rolled back. run() builds the queue items_, one entry per history
 * file with the accounts that receive it, and start() sets the copying going. readFromFiles() then
 * asks for a single line and writeToSqlite() appends it, and the append's finished signal leads
 * back to readFromFiles(). stop() ends every run that was started, clearing active_ so that
 * callbacks still under way do nothing. The storage key "import_start" stays set until an import
 * has finished or there is nothing to import.
 */
#include "historyimport.h"

#include "edbflatfile.h"
#include "historyaccounts.h"
#include "historyevent.h"
#include "historyopening.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "windowhelpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

HistoryImport::HistoryImport(KivContactList *contactList, EDBSqLite *destination)
    : contactList_(contactList)
    , destination_(destination)
{
}

// Undoes what run() and start() switched on in the destination and attaches a new flat-file copy
// in place of the one run() detached. The handles go before source_, since a store deletes the
// handles it still has.
HistoryImport::~HistoryImport()
{
    if (destination_) {
        // Whatever an unfinished run wrote goes; the file stays as it was before it.
        if (result_ != Finished)
            destination_->rollback();
        destination_->setHoldCommits(false);
        destination_->setBulkMode(false);
        destination_->setFlatFileCopy(
            new EDBFlatFile(HistoryAccounts::lookup(contactList_), destination_->historyDir()));
    }
    delete sourceHandle_;
    delete appendHandle_;
    delete source_;
    delete dialog_;
}

// The import object lives only for the duration of the call, so its destructor has restored the
// store by the time the result is returned. The contact list is captured as a pointer and must
// outlive the runner.
EDBSqLite::ImportRunner HistoryImport::runner(KivContactList *contactList)
{
    return [contactList](EDBSqLite *store) {
        HistoryImport import(contactList, store);
        if (!import.importPending())
            return int(Finished);
        return import.run();
    };
}

HistoryAccountLookup HistoryOpening::accounts(KivContactList *list)
{
    return HistoryAccounts::lookup(list);
}

EDBSqLite::ImportRunner HistoryOpening::import(KivContactList *list)
{
    return HistoryImport::runner(list);
}

// An empty key means there is nothing to do. If the key is set but no contact files exist, it is
// cleared here, so the next call returns without listing files again.
bool HistoryImport::importPending()
{
    if (destination_->storageValue(QStringLiteral("import_start")).isEmpty())
        return false;
    int entries;
    if (EDBFlatFile *copy = destination_->flatFileCopy()) {
        entries = copy->contactList(QString(), EDB::ContactType::RosterContact).size();
    } else {
        EDBFlatFile files(HistoryAccounts::lookup(contactList_), destination_->historyDir());
        entries = files.contactList(QString(), EDB::ContactType::RosterContact).size();
    }
    if (entries == 0) {
        destination_->setStorageValue(QStringLiteral("import_start"), QString());
        return false;
    }
    return true;
}

int HistoryImport::run()
{
    active_ = true;
    // importPending() reads from this copy, so it has to be called before run(), not during it.
    destination_->setFlatFileCopy(nullptr);
    destination_->setBulkMode(true);
    destination_->setStorageValue(QStringLiteral("import_start"), QStringLiteral("yes"));

    source_ = new EDBFlatFile(HistoryAccounts::lookup(contactList_), destination_->historyDir());
    const QList<EDB::ContactEntry> entries = source_->contactList(QString(), EDB::ContactType::RosterContact);
    const QList<KivAccount *> accounts = contactList_->accounts();
    for (const EDB::ContactEntry &entry : entries) {
        Item item;
        item.jid = entry.jid;
        // A contact found in two accounts gets two ids here, and its file is then imported twice,
        // once for each.
        for (KivAccount *account : accounts) {
            const QList<KivContact *> contacts = account->contacts();
            for (KivContact *contact : contacts) {
                if (contact->jid().compare(entry.jid, true)) {
                    item.accountIds.append(HistoryAccounts::id(account));
                    break;
                }
            }
        }
        // A file whose contact is in no roster is still imported, under the default account or
        // else the first one.
        if (item.accountIds.isEmpty()) {
            KivAccount *fallback = HistoryAccounts::defaultAccount(contactList_);
            if (!fallback && !accounts.isEmpty())
                fallback = accounts.first();
            item.accountIds.append(HistoryAccounts::id(fallback));
        }
        items_.append(item);
    }

    if (items_.isEmpty()) {
        stop(Finished);
    } else {
        buildDialog();
        // Blocks until the dialog is accepted or rejected; start() and the whole copying run
        // inside this call, so result_ is settled when it returns.
        dialog_->exec();
    }
    return result_;
}

// The order of the pages matters: the question is page 0 and start() switches to page 1 by index.
void HistoryImport::buildDialog()
{
    dialog_ = new QDialog;
    dialog_->setObjectName(QStringLiteral("HistoryImport"));
    dialog_->setModal(true);
    dialog_->setWindowTitle(appCaption(tr("Import history")));
    auto layout = new QVBoxLayout(dialog_);

    pages_ = new QStackedWidget(dialog_);
    auto question = new QLabel(tr("Found %1 files for import.\nContinue?").arg(items_.size()), pages_);
    question->setWordWrap(true);
    pages_->addWidget(question);
    auto progressPage = new QWidget(pages_);
    auto grid = new QGridLayout(progressPage);
    grid->addWidget(new QLabel(tr("Status:"), progressPage), 0, 0);
    status_ = new QLabel(progressPage);
    grid->addWidget(status_, 0, 1);
    grid->addWidget(new QLabel(tr("Progress:"), progressPage), 1, 0);
    progress_ = new QProgressBar(progressPage);
    // With a maximum of 0 the bar would show a busy animation instead of an empty bar.
    progress_->setMaximum(1);
    progress_->setValue(0);
    grid->addWidget(progress_, 1, 1);
    pages_->addWidget(progressPage);
    layout->addWidget(pages_);

    auto buttons = new QHBoxLayout;
    buttons->addStretch();
    okButton_ = new QPushButton(tr("Ok"), dialog_);
    okButton_->setObjectName(QStringLiteral("okButton"));
    buttons->addWidget(okButton_);
    auto exitButton = new QPushButton(tr("Exit"), dialog_);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    buttons->addWidget(exitButton);
    layout->addLayout(buttons);

    connect(okButton_, &QPushButton::clicked, this, &HistoryImport::start);
    connect(exitButton, &QPushButton::clicked, this, &HistoryImport::cancel);
    // Closing the window while importing is the same as Exit.
    connect(dialog_, &QDialog::rejected, this, [this] {
        // Before the start there is nothing to stop. cancel() itself rejects the dialog, which
        // leads back here, but active_ is false by then, so it does not repeat.
        if (active_ && startTime_.isValid())
            cancel();
    });
    dialog_->adjustSize();
}

// Runs as the slot of the Ok button and does not return until the import has ended, keeping the
// window alive through a nested event loop.
void HistoryImport::start()
{
    qWarning("Import start");
    startTime_ = QDateTime::currentDateTime();
    okButton_->setEnabled(false);
    pages_->setCurrentIndex(1);
    status_->setText(tr("Counting records"));
    // Lets the new page appear before the counting, which holds up the event loop. Exit can be
    // clicked in here too, so active_ may be false afterwards.
    QCoreApplication::processEvents();

    countdown_ = source_->eventCount(QString(), XMPP::Jid());
    // One step stands for 100 reads, rounded up: 250 records give 3 steps, taken when the
    // countdown reaches 200, 100 and 0.
    progress_->setMaximum(int((countdown_ + 99) / 100));
    progress_->setValue(0);
    status_->setText(tr("Import"));

    // Nothing is erased: the whole import is one transaction, so an earlier run that
    // was cancelled left nothing behind, and messages stored since then stay.
    destination_->setHoldCommits(true);
    QTimer::singleShot(0, this, &HistoryImport::readFromFiles);

    // If the import was already cancelled, finished has been emitted and nothing would ever quit
    // this loop.
    if (active_) {
        QEventLoop loop;
        connect(this, &HistoryImport::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A cancelled run needs nothing here because cancel() rejects the dialog. After a failure the
    // window stays open to show the error.
    if (result_ == Finished)
        dialog_->accept();
    else if (result_ == Failed)
        status_->setText(tr("Error"));
}

void HistoryImport::fail()
{
    stop(Failed);
}

void HistoryImport::readFromFiles()
{
    if (!active_)
        return;
    // The outcome of an append is known only now, one step later, so it is checked before anything
    // else, even before an empty queue is taken as success.
    if (appendHandle_ && !appendHandle_->writeSuccess()) {
        fail();
        return;
    }
    if (items_.isEmpty()) {
        stop(Finished);
        return;
    }
    if (!sourceHandle_) {
        sourceHandle_ = new EDBHandle(source_);
        connect(sourceHandle_, &EDBHandle::finished, this, &HistoryImport::writeToSqlite);
    }
    const Item &item = items_.first();
    if (item.nextLine == 0)
        qWarning("Importing %s", qPrintable(item.jid.full()));
    // The countdown can run out early, since the read that finds the end of a file counts too and
    // a file may be read for several accounts. The bar then simply stays where it is.
    if (countdown_ > 0) {
        --countdown_;
        if (dialog_ && countdown_ % 100 == 0)
            progress_->setValue(progress_->value() + 1);
    }
    sourceHandle_->get(item.accountIds.first(), item.jid, QDateTime(), EDB::Forward, item.nextLine, 1);
}

// Receives the one line asked for. An empty result means either a line that could not be read as a
// message or the end of the file, and the line count tells them apart.
void HistoryImport::writeToSqlite()
{
    if (!active_)
        return;
    const HistoryResult result = sourceHandle_->result();
    if (sourceHandle_->lastRequestKind() != EDBHandle::Read || result.size() > 1) {
        fail();
        return;
    }
    Item &item = items_.first();
    if (result.size() == 1) {
        if (!appendHandle_) {
            appendHandle_ = new EDBHandle(destination_);
            connect(appendHandle_, &EDBHandle::finished, this, &HistoryImport::readFromFiles);
        }
        appendHandle_->append(
            item.accountIds.first(), item.jid, result.first()->event, EDB::ContactType::RosterContact);
        ++item.nextLine;
        // No timer here: the append handle's finished signal starts the next read.
        return;
    }
    if (item.nextLine < int(source_->eventCount(QString(), item.jid))) {
        // A line that does not parse is passed over, not taken for the end of its file.
        const QString fileName = EDBFlatFile::fileNameForJid(source_->historyDir(), item.jid);
        qWarning("Import: skipped line %d of %s", item.nextLine + 1, qPrintable(fileName));
        emit lineSkipped(fileName, item.nextLine + 1);
        ++item.nextLine;
    } else {
        // Every account that holds the contact receives the whole file.
        item.accountIds.removeFirst();
        item.nextLine = 0;
        // item refers into items_, so it must not be used after this removal.
        if (item.accountIds.isEmpty())
            items_.removeFirst();
    }
    // Going through the event loop keeps Exit responsive and stops long runs of skipped lines from
    // nesting calls.
    QTimer::singleShot(0, this, &HistoryImport::readFromFiles);
}

// result_ and active_ are set before finished is emitted, because start() leaves its loop on that
// signal and reads the result. The start time is invalid when there was nothing to import, which
// gives a duration of 0; 125 seconds are logged as 2 min. 5 sec.
void HistoryImport::stop(int reason)
{
    stopTime_ = QDateTime::currentDateTime();
    result_ = reason;
    if (reason == Finished) {
        // Removing the key commits the imported rows with it.
        destination_->setStorageValue(QStringLiteral("import_start"), QString());
        const qint64 seconds = startTime_.isValid() ? startTime_.secsTo(stopTime_) : 0;
        qWarning("Import is finished. Duration is %lld min. %lld sec.", seconds / 60, seconds % 60);
    } else {
        qWarning(reason == Cancelled ? "Import canceled" : "Import error");
        destination_->rollback();
    }
    active_ = false;
    emit finished(reason);
}

// Stopping comes first, so the rejected handler finds active_ false and does not cancel a second
// time.
void HistoryImport::cancel()
{
    stop(Cancelled);
    if (dialog_)
        dialog_->reject();
}

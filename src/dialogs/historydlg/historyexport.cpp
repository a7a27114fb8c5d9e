/*
 * Writes the messages of a contact, an account or all accounts to a UTF-8 text file, one batch at
 * a time. HistoryDlg::exportHistory() settles the name and the file, then hands over to a
 * HistoryExporter, whose open() must succeed before start(). From there readNext() and batchRead()
 * alternate through the handle's finished signal until a read comes back empty. Success, a write
 * error and the loss of the store all end in finish(), which acts only once; done_ keeps late
 * callbacks quiet.
 */
#include "edb.h"
#include "fileutil.h"
#include "historyaccounts.h"
#include "historydlg.h"
#include "historyevent.h"
#include "historyexporter.h"
#include "jidutil.h"
#include "kivaccount.h"
#include "userlistitem.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>

namespace HistoryExport {

// Fills each piece greedily with words that carry the blanks before them, so spacing inside a
// piece survives. With width 5, "aa bb cc" gives "aa bb" (2 + 3 just fits) and then "cc". Empty or
// blank text yields one empty piece, so the caller still writes a line for it.
QStringList wrapText(const QString &text, int width)
{
    QStringList pieces;
    QString line;
    int at = 0;
    const int length = text.length();
    while (at < length) {
        // A word: the blanks before it and its run of non-blanks.
        int end = at;
        while (end < length && text.at(end).isSpace())
            ++end;
        if (end == length)
            break; // blanks after the last word are dropped
        while (end < length && !text.at(end).isSpace())
            ++end;
        QString word = text.mid(at, end - at);
        at = end;
        // Testing for an empty line first lets an overlong word stand alone without an empty piece
        // before it.
        if (!line.isEmpty() && line.length() + word.length() > width) {
            pieces.append(line);
            line.clear();
        }
        // A piece starts without blanks, which also drops any indentation the text began with.
        if (line.isEmpty()) {
            int firstVisible = 0;
            while (firstVisible < word.length() && word.at(firstVisible).isSpace())
                ++firstVisible;
            word = word.mid(firstVisible);
        }
        line += word;
    }
    pieces.append(line);
    return pieces;
}

} // namespace HistoryExport

HistoryExporter::HistoryExporter(EDB *store, const QString &accountId, const XMPP::Jid &jid, const QString &contactName,
    KivAccount *ownAccount, QObject *parent)
    : QObject(parent)
    , store_(store)
    , ownAccount_(ownAccount)
    , accountId_(accountId)
    , jid_(jid)
    , contactName_(contactName)
{
}

HistoryExporter::~HistoryExporter()
{
    // Set before the delete, because the handle's destroyed signal still reaches this object and
    // would otherwise schedule storeGone().
    done_ = true;
    delete handle_.data();
}

// An existing file is emptied as soon as this succeeds. On failure the reason is kept in error_
// and start() must not follow.
bool HistoryExporter::open(const QString &fileName)
{
    file_.setFileName(fileName);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        error_ = file_.errorString();
        return false;
    }
    stream_.setDevice(&file_);
    stream_.setEncoding(QStringConverter::Utf8);
    return true;
}

void HistoryExporter::start()
{
    if (!store_) {
        // Reported from the event loop, so the caller has returned from start() before finished is
        // emitted.
        QTimer::singleShot(0, this, [this] { storeGone(); });
        return;
    }
    handle_ = new EDBHandle(store_);
    connect(handle_.data(), &EDBHandle::finished, this, &HistoryExporter::batchRead);
    // The store deletes the handles it still has when it goes.
    connect(handle_.data(), &QObject::destroyed, this, [this] {
        if (!done_)
            QTimer::singleShot(0, this, [this] { storeGone(); });
    });
    readNext();
}

void HistoryExporter::readNext()
{
    handle_->get(accountId_, jid_, QDateTime(), EDB::Forward, offset_, batchSize);
}

void HistoryExporter::batchRead()
{
    if (done_ || !handle_)
        return;
    const HistoryResult result = handle_->result();
    for (const HistoryItem::Ptr &item : result) {
        if (item && item->event)
            writeEvent(*item->event);
    }
    // Each batch reaches the file before the next is read, so a full disk stops the
    // export at once.
    stream_.flush();
    // Either the stream or the file may hold the failure, so both are asked. The error text is
    // fetched before finish() closes the file.
    if (stream_.status() != QTextStream::Ok || !file_.flush() || file_.error() != QFileDevice::NoError) {
        finish(false, file_.errorString());
        return;
    }
    emit batchWritten();
    // Only an empty batch marks the end, so a history without messages gives an empty file and
    // counts as success. Closing can itself report an error, hence the check after it.
    if (result.isEmpty()) {
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            finish(false, file_.errorString());
        else
            finish(true);
        return;
    }
    // Advances by the number asked for, not the number received, so a short batch does not shift
    // the position of the next one.
    offset_ += batchSize;
    readNext();
}

// Events that hold no message are left out. Each piece is followed by a line break and four
// blanks, which indents continuation lines; after the last piece this leaves a line of four blanks
// between messages.
void HistoryExporter::writeEvent(const KivEvent &event)
{
    const XMPP::Message *message = HistoryEvent::messageOf(event);
    if (!message)
        return;
    QString sender;
    if (HistoryEvent::originLocal(event)) {
        // Without a fixed account the sender is looked up from the event itself, and an account
        // that no longer exists shows as "deleted".
        KivAccount *own = ownAccount_ ? ownAccount_.data() : HistoryEvent::account(event);
        sender = own ? own->nick() : HistoryDlg::tr("deleted");
    } else {
        sender = contactName_.isEmpty() ? event.from().full() : contactName_;
    }
    stream_ << QStringLiteral("[%1] <%2>: ")
                   .arg(QLocale().toString(HistoryEvent::timeStamp(event).toLocalTime(), QLocale::ShortFormat), sender);
    const QStringList lines = message->body().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList pieces = HistoryExport::wrapText(line, lineWidth);
        for (const QString &piece : pieces)
            stream_ << piece << "\n    ";
    }
    stream_ << "\n";
}

void HistoryExporter::storeGone()
{
    if (!done_)
        finish(false, tr("The message history was closed before the export was done."));
}

void HistoryExporter::finish(bool ok, const QString &error)
{
    if (done_)
        return;
    // Set before the handle is deleted, or its destroyed signal would report the store as gone.
    done_ = true;
    error_ = error;
    if (file_.isOpen())
        file_.close();
    delete handle_.data();
    emit finished(ok);
}

void HistoryDlg::exportHistory()
{
    KivAccount *windowAccount = account();
    const XMPP::Jid contact = jid();
    QString name;
    if (!windowAccount || contact.isEmpty()) {
        name = contact.full();
    } else if (const UserListItem *item = currentRosterItem()) {
        name = nickOrJid(item->name(), item->jid().full());
    } else {
        name = contact.full();
    }
    const QString proposed
        = (name.isEmpty() ? QStringLiteral("all_contacts") : encodeJid(name).toLower()) + QStringLiteral(".txt");
    const QString caption = tr("Export message history");
    const QString filter = tr("Text files (*.txt);;All files (*.*)");
    const QString fileName = saveFileChooser ? saveFileChooser(caption, proposed, filter)
                                             : FileUtil::getSaveFileName(this, caption, proposed, filter);
    if (fileName.isEmpty())
        return;

    EDB *history = historyStore();
    const QString accountId = HistoryAccounts::id(windowAccount);
    // A store that keeps accounts apart leaves this null, so writeEvent() takes the nick from each
    // event's own account.
    KivAccount *fixedOwn = (history->featureFlags() & EDB::AccountsKeptApart) ? nullptr : windowAccount;
    auto exporter = new HistoryExporter(history, accountId, contact, name, fixedOwn, this);
    if (!exporter->open(fileName)) {
        delete exporter;
        QMessageBox::critical(this, tr("Error"), tr("Error writing to file."), QMessageBox::Ok);
        return;
    }

    auto progress = findChild<QProgressBar *>(QStringLiteral("progressBar"));
    const quint64 total = history->eventCount(accountId, contact);
    if (total > quint64(HistoryExporter::batchSize)) {
        progress->setValue(0);
        // Rounds up: one message more than a full batch makes 2 steps. The final empty read also
        // emits batchWritten, which is why the step below is capped at the maximum.
        progress->setMaximum(int((total + HistoryExporter::batchSize - 1) / HistoryExporter::batchSize));
        progress->show();
        connect(exporter, &HistoryExporter::batchWritten, progress,
            [progress] { progress->setValue(qMin(progress->value() + 1, progress->maximum())); });
    }
    // The exporter is still emitting when this runs, so it is released with deleteLater(), after
    // its error text has been copied.
    connect(exporter, &HistoryExporter::finished, this, [this, exporter](bool ok) {
        const QString reason = exporter->errorString();
        exporter->deleteLater();
        endRequest();
        if (ok)
            return;
        auto box
            = new QMessageBox(QMessageBox::Critical, tr("Error"), tr("Error writing to file."), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("exportFailed"));
        box->setInformativeText(reason);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Returns at once instead of running a nested event loop inside the signal; the box
        // deletes itself when closed.
        box->open();
    });
    exporter->start();
    // Last: it runs the event loop once, in which anything may happen, even the store's
    // going; the exporter then ends by itself.
    startRequest();
}

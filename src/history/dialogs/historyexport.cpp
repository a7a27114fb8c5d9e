/*
 * Writes the history of one contact, or of all when none is chosen, to a UTF-8 text file.
 * exportHistory works out a display name, asks for the file, then reads the store in batches until
 * one comes back empty. Each message gets a time and sender, and its body goes line by line
 * through wrapText. Events are processed while a batch is awaited, so other slots of the program
 * can run during an export.
 */
#include "edb.h"
#include "fileutil.h"
#include "historyaccounts.h"
#include "historydlg.h"
#include "historyevent.h"
#include "jidutil.h"
#include "kivaccount.h"
#include "userlistitem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>

namespace {

// Serves as both the read limit and the offset step; the two must stay equal, or events would be
// skipped or written twice.
const int exportBatch = 1000;
const int exportWidth = 72;

} // namespace

namespace HistoryExport {

// Breaks at blanks only. With width 10, "one two three" gives "one two" and "three", since adding
// " three" would make 13. Blanks between words on the same piece are kept as they were, and empty
// text gives one empty piece, so blank lines in a message survive.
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
        // Breaks only a line that already holds something, so a word longer than width stays whole
        // on its own piece.
        if (!line.isEmpty() && line.length() + word.length() > width) {
            pieces.append(line);
            line.clear();
        }
        // Blanks leading a piece are dropped, which includes any indent at the start of the text.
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

void HistoryDlg::exportHistory()
{
    KivAccount *windowAccount = account();
    const XMPP::Jid contact = jid();
    QString name;
    // Without a contact the name is empty. The proposed file is then all_contacts.txt, and
    // received messages are labelled with their own sender's address.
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
    // When saveFileChooser is set, it replaces the file dialog and gets the same arguments.
    const QString fileName = saveFileChooser ? saveFileChooser(caption, proposed, filter)
                                             : FileUtil::getSaveFileName(this, caption, proposed, filter);
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QMessageBox::information(this, tr("Error"), tr("Error writing to file."), QMessageBox::Ok);
        return;
    }
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);

    startRequest();
    auto progress = findChild<QProgressBar *>(QStringLiteral("progressBar"));
    const QString accountId = HistoryAccounts::id(windowAccount);
    EDB *history = historyStore();
    const quint64 total = history->eventCount(accountId, contact);
    const bool showProgress = total > quint64(exportBatch);
    if (showProgress) {
        progress->setValue(0);
        // Rounds up: 2500 events give 3 steps. The closing empty read would make it 4, which
        // QProgressBar ignores as out of range.
        progress->setMaximum(int((total + exportBatch - 1) / exportBatch));
        progress->show();
    }
    // Null when the store keeps accounts apart, so the nick for own messages comes from each
    // event's account; otherwise the window's account serves for all of them.
    KivAccount *fixedOwn = (history->featureFlags() & EDB::AccountsKeptApart) ? nullptr : windowAccount;

    for (int offset = 0;; offset += exportBatch) {
        auto handle = new EDBHandle(history);
        handle->get(accountId, contact, QDateTime(), EDB::Forward, offset, exportBatch);
        while (handle->busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const HistoryResult result = handle->result();
        delete handle;
        for (const HistoryItem::Ptr &item : result) {
            const KivEvent &event = *item->event;
            const XMPP::Message *message = HistoryEvent::messageOf(event);
            // Skipping an event does not disturb paging, as the offset moves by whole batches and
            // not by messages written.
            if (!message)
                continue;
            QString sender;
            if (HistoryEvent::originLocal(event)) {
                KivAccount *own = fixedOwn ? fixedOwn : HistoryEvent::account(event);
                sender = own ? own->nick() : tr("deleted");
            } else {
                sender = name.isEmpty() ? event.from().full() : name;
            }
            // Both values are filled in by one arg call, so a "%1" inside a nick is left as it is.
            stream << QStringLiteral("[%1] <%2>: ")
                          .arg(QLocale().toString(HistoryEvent::timeStamp(event).toLocalTime(), QLocale::ShortFormat),
                              sender);
            const QStringList lines = message->body().split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                const QStringList pieces = HistoryExport::wrapText(line, exportWidth);
                for (const QString &piece : pieces)
                    stream << piece << "\n    ";
            }
            stream << "\n";
        }
        if (showProgress)
            progress->setValue(progress->value() + 1);
        // The empty batch is the only way out of the loop: 2000 events take three reads, the last
        // one finding nothing.
        if (result.isEmpty())
            break;
    }
    stream.flush();
    file.close();
    endRequest();
}

/*
 * Keeps message history as one text file per contact, one event to a line, new events at the end.
 * Queued requests come back one at a time to performRequest(), which gets the contact's File,
 * reads or writes lines there and delivers the outcome under the request's id. A File reaches its
 * lines through an index of byte offsets, built on first need and extended by appends.
 * formatLine() and parseLine() must agree on the order of fields, and the search by date relies on
 * lines being in time order.
 */
#include "edbflatfile.h"

#include "historyevent.h"
#include "jidfilename.h"
#include "privatefiles.h"
#include "programdirs.h"
#include "texthelpers.h"
#include "url.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

namespace {

// Opening file 51 gives up the one opened first, even if it was used a moment ago.
const int maxOpenFiles = 50;
const QString dateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

QString formatDate(const QDateTime &date)
{
    // Files keep the local wall-clock time they always had.
    return date.toLocalTime().toString(dateFormat);
}

QDateTime parseDate(const QString &text)
{
    // The text carries no zone, so Qt reads it as local time, which matches what formatDate()
    // writes. Milliseconds are lost on the way.
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

EDBFlatFile::EDBFlatFile(const HistoryAccountLookup &accounts, const QString &historyDir)
    : EDB(accounts)
    , historyDir_(historyDir.isEmpty() ? ProgramInfo::historyPath() : historyDir)
{
}

EDBFlatFile::~EDBFlatFile()
{
    qDeleteAll(files_);
}

int EDBFlatFile::featureFlags() const
{
    return 0;
}

QList<EDB::ContactEntry> EDBFlatFile::contactList(const QString &accountId, ContactType contactType)
{
    QList<ContactEntry> entries;
    // Other kinds of contact are refused by append(), so there are none to list.
    if (contactType != ContactType::RosterContact)
        return entries;
    // The files do not say which account they belong to. Every contact found is labelled with the
    // account asked for, or with the default one; the id does not narrow the list.
    QString label = accountId;
    if (label.isEmpty()) {
        label = accounts().defaultId();
        if (label.isEmpty())
            return entries;
    }
    const QFileInfoList files = QDir(historyDir_).entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo &info : files) {
        if (!info.fileName().endsWith(QLatin1String(".history")))
            continue;
        // completeBaseName() drops only the last suffix, so dots inside the encoded name survive.
        const XMPP::Jid jid(decodeJid(info.completeBaseName()));
        if (jid.isValid())
            entries.append({ label, jid });
    }
    return entries;
}

quint64 EDBFlatFile::eventCount(const QString &accountId, const XMPP::Jid &jid)
{
    if (!jid.isEmpty()) {
        File *file = openFileFor(jid);
        // Counts lines, not events: a line that parseLine() would reject is included.
        return file->lineCount();
    }
    quint64 total = 0;
    const QList<ContactEntry> entries = contactList(accountId, ContactType::RosterContact);
    for (const ContactEntry &entry : entries)
        total += openFileFor(entry.jid)->lineCount();
    return total;
}

QString EDBFlatFile::storageValue(const QString &)
{
    return QString();
}

void EDBFlatFile::setStorageValue(const QString &, const QString &) { }

int EDBFlatFile::get(
    const QString &accountId, const XMPP::Jid &jid, const QDateTime &date, int direction, int start, int count)
{
    return enqueue(readRequest(accountId, jid, date, direction, start, count));
}

int EDBFlatFile::append(
    const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event, ContactType contactType)
{
    if (contactType != ContactType::RosterContact)
        return 0;
    if (!event) {
        qWarning("EDBFlatFile::append(): Attempted to append incompatible type.");
        return 0;
    }
    return enqueue(appendRequest(accountId, jid, event, contactType));
}

int EDBFlatFile::find(
    const QString &accountId, const QString &text, const XMPP::Jid &jid, const QDateTime &date, int direction)
{
    return enqueue(searchRequest(accountId, text, jid, date, direction));
}

int EDBFlatFile::erase(const QString &accountId, const XMPP::Jid &jid)
{
    return enqueue(Request(Request::Erase, accountId, jid));
}

QString EDBFlatFile::fileNameForJid(const QString &historyDir, const XMPP::Jid &jid)
{
    // The resource is dropped and the name lowercased, so all resources of a contact share one
    // file.
    return historyDir + QLatin1Char('/') + encodeJid(jid.bare()).toLower() + QLatin1String(".history");
}

EDBFlatFile::File *EDBFlatFile::openFileFor(const XMPP::Jid &jid)
{
    for (File *file : qAsConst(files_)) {
        // The resource is ignored here as well; otherwise two File objects could hold the same
        // file, each with an index that misses the other's appends.
        if (file->jid().compare(jid, false))
            return file;
    }
    auto file = new File(jid, fileNameForJid(historyDir_, jid), idleTimeoutMs_);
    connect(file, &File::timeout, this, &EDBFlatFile::fileTimedOut);
    files_.append(file);
    // The new file was added at the end, so the one given up here is never the one about to be
    // returned.
    if (files_.size() > maxOpenFiles)
        removeFile(files_.first());
    return file;
}

void EDBFlatFile::removeFile(File *file)
{
    files_.removeAll(file);
    // fileTimedOut() gets here from a signal of this very file, so it may only be deleted once
    // control is back in the event loop.
    file->deleteLater();
}

void EDBFlatFile::fileTimedOut()
{
    if (auto file = qobject_cast<File *>(sender()))
        removeFile(file);
}

void EDBFlatFile::performRequest(const Request &request)
{
    // Handled before openFileFor(), since an erase needs the file closed, not opened.
    if (request.kind == Request::Erase) {
        // Stays true when there is no file to remove: erasing an empty history counts as done.
        bool success = true;
        // Files are named by bare JID: a private chat with a room occupant was never
        // written here, and its erase must not take the room's file with it.
        if (request.jid.resource().isEmpty()) {
            QString fileName;
            for (File *file : qAsConst(files_)) {
                if (file->jid().compare(request.jid, false)) {
                    fileName = file->fileName();
                    files_.removeAll(file);
                    // Deleted at once rather than later, so that the file is closed before it is
                    // removed; some platforms refuse to remove an open file.
                    delete file;
                    // The list being walked has just changed, so the loop must not go on.
                    break;
                }
            }
            if (fileName.isEmpty())
                fileName = fileNameForJid(historyDir_, request.jid);
            if (QFile::exists(fileName))
                success = QFile::remove(fileName);
        }
        deliverWriteResult(request.id, success);
        return;
    }

    File *file = openFileFor(request.jid);
    if (request.kind == Request::Append) {
        // Each line is flushed: once written, a crash of the program cannot lose it.
        const bool written = file->writeEvent(*request.event);
        const int id = request.id;
        // A slot on finished() may delete the handle. That does no harm to the next call, which
        // looks the handle up afresh by id.
        deliverWriteResult(id, written);
        deliverCommitted(id, written);
        return;
    }

    HistoryResult result;
    const int lines = file->lineCount();
    if (request.kind == Request::Read) {
        // -1 stands for an empty file or for a line without a readable date met during the search;
        // the result is then empty.
        const int first = lines > 0 ? file->startLine(request.date, request.direction, request.start) : -1;
        if (first >= 0) {
            const bool backward = request.direction == Backward;
            const int count = qMin(request.count, backward ? first + 1 : lines - first);
            for (int n = 0; n < count; ++n) {
                const int index = backward ? first - n : first + n;
                KivEvent::Ptr event = parseLine(file->lineAt(index), file->jid());
                if (!event) {
                    qWarning("EDBFlatFile::File::get() Failed to parse file %s, line %d", qPrintable(file->fileName()),
                        index + 1);
                    // A line that cannot be parsed still uses up one of the count, so fewer events
                    // may come back than there are lines left.
                    continue;
                }
                // The record id is the line's index from 0, while the warning above counts from 1.
                result.append(HistoryItem::Ptr::create(QString::number(index), event));
            }
        }
    } else if (request.kind == Request::Search && lines > 0) {
        // A start of -1 fails the loop's first test, so the search ends with no matches.
        int index = file->startLine(request.date, request.direction, 0);
        const int step = request.direction == Backward ? -1 : 1;
        for (; index >= 0 && index < lines; index += step) {
            KivEvent::Ptr event = parseLine(file->lineAt(index), file->jid());
            // Only messages are searched; an event without one is passed over.
            const XMPP::Message *message = event ? HistoryEvent::messageOf(*event) : nullptr;
            if (message && message->body().contains(request.searchText, Qt::CaseInsensitive))
                result.append(HistoryItem::Ptr::create(QString::number(index), event));
        }
    }
    deliverResult(request.id, result);
}

QString EDBFlatFile::formatLine(const KivEvent &event)
{
    const QString sep = QStringLiteral("|");
    const QString direction = HistoryEvent::originLocal(event) ? QStringLiteral("to") : QStringLiteral("from");
    if (event.type() == KivEvent::Message) {
        const XMPP::Message message = HistoryEvent::messageOf(event)->displayMessage();
        const QString subject = message.subject();
        const QList<XMPP::Url> urls = message.urlList();
        // Bit 1 says that a subject field follows the flags, bit 2 that a link and its description
        // do. With both, the flags read "N3--". parseLine() uses this digit to know how many
        // fields come before the body.
        int optional = 0;
        if (!subject.isEmpty())
            optional |= 1;
        if (!urls.isEmpty())
            optional |= 2;
        QString flags = QStringLiteral("N---");
        if (optional)
            flags[1] = QString::number(optional, 16).at(0);
        QString line = sep + formatDate(message.timeStamp()) + sep
            + QString::number(HistoryEvent::messageTypeCode(message.type())) + sep + direction + sep + flags + sep;
        // A raw '|' in one of these fields would end it early for parseLine(), and a raw line feed
        // would split the line in the index, so each text is escaped before it is joined.
        if (optional & 1)
            line += escapeHistoryText(subject) + sep;
        // Only the first link is stored; further ones are not kept in the file.
        if (optional & 2)
            line += escapeHistoryText(urls.first().url()) + sep + escapeHistoryText(urls.first().desc()) + sep;
        // The body comes last and without a closing separator, because the parser takes all that
        // is left.
        return line + escapeHistoryText(message.body());
    }
    if (event.type() == KivEvent::Auth) {
        const QString kind = HistoryEvent::authType(event);
        return sep + formatDate(HistoryEvent::timeStamp(event)) + sep
            + QString::number(HistoryEvent::authTypeCode(kind)) + sep + direction + sep + QStringLiteral("N---") + sep
            + escapeHistoryText(kind);
    }
    // An empty line tells writeEvent() that this kind of event is not stored.
    return QString();
}

KivEvent::Ptr EDBFlatFile::parseLine(const QString &line, const XMPP::Jid &jid)
{
    // Whatever stands before the first separator is ignored.
    int at = line.indexOf(QLatin1Char('|'));
    if (at < 0)
        return KivEvent::Ptr();
    ++at;
    // Returns the text up to the next separator and moves past it. Without a separator it fails
    // and leaves the position where it was.
    auto nextField = [&line, &at](QString *field) {
        const int end = line.indexOf(QLatin1Char('|'), at);
        if (end < 0)
            return false;
        *field = line.mid(at, end - at);
        at = end + 1;
        return true;
    };

    QString date, code, direction, flags;
    if (!nextField(&date) || !nextField(&code) || !nextField(&direction) || !nextField(&flags))
        return KivEvent::Ptr();
    if (flags.length() < 2)
        return KivEvent::Ptr();
    QString subject, url, urlDesc;
    if (flags.at(1) != QLatin1Char('-')) {
        bool ok = false;
        // If the character is not a hex digit, no optional field is read and the rest of the line
        // becomes the body. With "N1--" and the rest "hi|yo", the subject is "hi" and the body
        // "yo".
        const int optional = QString(flags.at(1)).toInt(&ok, 16);
        if (ok && (optional & 1) && !nextField(&subject))
            return KivEvent::Ptr();
        if (ok && (optional & 2) && (!nextField(&url) || !nextField(&urlDesc)))
            return KivEvent::Ptr();
    }
    QString body = line.mid(at);
    const QDateTime timeStamp = parseDate(date);
    const int type = code.toInt();

    switch (type) {
    case 0:
    case 1:
    case 4:
    case 5: {
        XMPP::Message message;
        message.setTimeStamp(timeStamp);
        message.setType(HistoryEvent::messageTypeOfCode(type));
        message.setFrom(jid);
        // Lines of an older writer hold UTF-8 bytes read as Latin-1.
        if (!flags.startsWith(QLatin1Char('N')))
            body = QString::fromUtf8(body.toLatin1());
        // Unescaping comes after the UTF-8 repair above, which needs the characters just as they
        // stand in the file.
        message.setBody(unescapeHistoryText(body));
        message.setSubject(unescapeHistoryText(subject));
        const QString urlText = unescapeHistoryText(url);
        if (!urlText.isEmpty())
            message.addUrl(XMPP::Url(urlText, unescapeHistoryText(urlDesc)));
        message.setSpooled(true);
        return HistoryEvent::message(message, nullptr, direction == QLatin1String("to"));
    }
    case 2:
    case 3:
    case 6:
    case 7:
    case 8: {
        QString kind;
        // Code 2 stands for several kinds, told apart by the text of the body; a body that matches
        // neither sentence is taken as a request to subscribe.
        if (type == 2) {
            if (body == tr("<big>[System Message]</big><br>You are now authorized."))
                kind = QStringLiteral("subscribed");
            else if (body == tr("<big>[System Message]</big><br>Your authorization has been removed!"))
                kind = QStringLiteral("unsubscribed");
            else
                kind = QStringLiteral("subscribe");
        } else {
            kind = HistoryEvent::authTypeOfCode(type);
        }
        return HistoryEvent::authorization(jid, kind, nullptr, timeStamp);
    }
    default:
        return KivEvent::Ptr();
    }
}

EDBFlatFile::File::File(const XMPP::Jid &jid, const QString &fileName, int idleTimeoutMs)
    : jid_(jid)
    , fileName_(fileName)
    , file_(fileName)
    , idleTimer_(new QTimer(this))
{
    // If opening fails the object still works as an empty history: it has no lines, and
    // writeEvent() returns false.
    opened_ = PrivateFiles::open(&file_, QIODevice::ReadWrite);
    idleTimer_->setSingleShot(true);
    idleTimer_->setInterval(idleTimeoutMs);
    connect(idleTimer_, &QTimer::timeout, this, &File::timer_timeout);
    idleTimer_->start();
}

EDBFlatFile::File::~File() = default;

void EDBFlatFile::File::timer_timeout()
{
    // The store holds a pointer to this object in its list, so it is left to the store to take it
    // out and delete it.
    emit timeout();
}

void EDBFlatFile::File::touch()
{
    idleTimer_->start();
}

void EDBFlatFile::File::ensureIndex()
{
    // The file is scanned only once; later appends extend the index, unless writeEvent() asks for
    // a new scan.
    if (indexed_ || !opened_)
        return;
    if (file_.isSequential()) {
        qWarning("EDBFlatFile::File::ensureIndex(): Can't index sequential files.");
        return;
    }
    lineStarts_.clear();
    file_.seek(0);
    qint64 lineStart = 0;
    qint64 position = 0;
    char buffer[65536];
    for (;;) {
        const qint64 got = file_.read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (qint64 i = 0; i < got; ++i) {
            // A line counts only once its line feed is found. "ab", "cd" and "ef" with a line feed
            // after the first two give the starts 0 and 3, and the unfinished "ef" is left out.
            if (buffer[i] == '\n') {
                lineStarts_.append(lineStart);
                // Offsets are bytes from the start of the file, as seek() needs, not characters. A
                // line feed at place 10 of the second full block puts the next line at 65536 + 10
                // + 1 = 65547.
                lineStart = position + i + 1;
            }
        }
        position += got;
    }
    indexed_ = true;
}

int EDBFlatFile::File::lineCount()
{
    ensureIndex();
    return lineStarts_.size();
}

QString EDBFlatFile::File::lineAt(int index)
{
    // Each read restarts the idle time, so a file in use is not given up.
    touch();
    ensureIndex();
    if (!opened_ || index < 0 || index >= lineStarts_.size())
        return QString();
    file_.seek(lineStarts_.at(index));
    QByteArray line = file_.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    return QString::fromUtf8(line);
}

QDateTime EDBFlatFile::File::dateAt(int index)
{
    // Only the first field is looked at, which spares parsing the whole event at each step of a
    // date search.
    const QString line = lineAt(index);
    const int first = line.indexOf(QLatin1Char('|'));
    const int second = first < 0 ? -1 : line.indexOf(QLatin1Char('|'), first + 1);
    if (second < 0)
        return QDateTime();
    return parseDate(line.mid(first + 1, second - first - 1));
}

int EDBFlatFile::File::nearestLine(const QDateTime &date)
{
    const int count = lineCount();
    if (count == 0)
        return 0;
    int low = 0;
    int high = count;
    while (low < high) {
        const int middle = (low + high) / 2;
        const QDateTime at = dateAt(middle);
        // One unreadable date leaves no way to choose a half, so the search is given up.
        if (!at.isValid())
            return -1;
        if (at < date)
            low = middle + 1;
        else
            high = middle;
    }
    // The date lies after the last line, so there is no line at low to compare with.
    if (low == count)
        return count - 1;
    if (low == 0)
        return 0;
    const QDateTime after = dateAt(low);
    const QDateTime before = dateAt(low - 1);
    if (!after.isValid() || !before.isValid())
        return -1;
    return qAbs(date.secsTo(after)) < qAbs(before.secsTo(date)) ? low : low - 1;
}

int EDBFlatFile::File::startLine(const QDateTime &date, int direction, int offset)
{
    const int count = lineCount();
    // Without a date, counting starts at the first or the last line: with 10 lines and an offset
    // of 2, forward gives 2 and backward 7.
    if (date.isNull()) {
        if (direction == EDB::Forward)
            return offset;
        return offset < count ? count - offset - 1 : 0;
    }
    if (count == 0)
        return 0;
    const int nearest = nearestLine(date);
    if (nearest < 0)
        return -1;
    int line;
    // The nearest line may lie on the wrong side of the date, and is then stepped over. For 10:14
    // the nearest is the 10:10 line, index 1: forward starts at 2, backward at 1.
    if (direction == EDB::Forward)
        line = offset + nearest + (dateAt(nearest) < date ? 1 : 0);
    else
        line = nearest - offset - (dateAt(nearest) > date ? 1 : 0);
    // An offset that leads outside the file ends at its first or last line. The range is never
    // empty, as a count of 0 has returned above.
    return qBound(0, line, count - 1);
}

bool EDBFlatFile::File::writeEvent(const KivEvent &event)
{
    touch();
    if (!opened_)
        return false;
    const QString line = EDBFlatFile::formatLine(event);
    if (line.isEmpty())
        return false;
    const qint64 size = file_.size();
    // An empty file has no last byte to look at, and seeking to -1 would fail.
    if (size > 0) {
        // A last line cut short of its line feed would swallow this one.
        char last = 0;
        file_.seek(size - 1);
        if (file_.getChar(&last) && last != '\n') {
            file_.seek(size);
            if (!file_.putChar('\n'))
                return false;
            // The cut line was missing from the index and has just become a full line, so the
            // offsets must be collected again.
            indexed_ = false;
        }
    }
    // Taken after the repair, so that the added line feed is not counted as part of the new line.
    const qint64 offset = file_.size();
    file_.seek(offset);
    const QByteArray bytes = line.toUtf8() + '\n';
    if (file_.write(bytes) != bytes.size() || !file_.flush())
        return false;
    // Without an index there is nothing to extend; the next ensureIndex() will find this line by
    // itself.
    if (indexed_)
        lineStarts_.append(offset);
    return true;
}

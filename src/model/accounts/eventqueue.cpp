#include "eventqueue.h"

#include "atomicxmlfile.h"
#include "jidfilename.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "optionstree.h"
#include "programdirs.h"
#include "programinfo.h"
#include "xmlprint.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

const QString queueVersion = QStringLiteral("1.0");

bool isChatFrom(const KivEvent::Ptr &event, const XMPP::Jid &jid, bool compareResource)
{
    if (event->type() != KivEvent::Message || !event->from().compare(jid, compareResource))
        return false;
    return static_cast<const MessageEvent *>(event.data())->message().displayMessage().type() == XMPP::Message::Chat;
}

// Creates (or narrows) a file so that only its owner may read it, before anything is written.
void makeOwnerOnly(const QString &fileName, bool create)
{
    const QByteArray path = QFile::encodeName(fileName);
    if (create) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            ::fchmod(fd, S_IRUSR | S_IWUSR);
            ::close(fd);
        }
    } else if (QFile::exists(fileName)) {
        ::chmod(path.constData(), S_IRUSR | S_IWUSR);
    }
}

// Writes text that is ready as it stands.
class BytesWriter : public AtomicXmlFileWriter {
public:
    explicit BytesWriter(const QByteArray &bytes)
        : bytes_(bytes)
    {
    }

    bool writeDocument(QIODevice *device) override
    {
        if (device->write(bytes_) != bytes_.size())
            return false;
        auto *file = qobject_cast<QFileDevice *>(device);
        return !file || file->flush();
    }

private:
    QByteArray bytes_;
};

// Keeps the bytes of the file it reads: the journal names the file it extends by their digest.
class KeepingReader : public AtomicXmlFileReader {
public:
    bool readDocument(QIODevice *device) override
    {
        bytes = device->readAll();
        return bool(document.setContent(bytes));
    }

    QByteArray bytes;
    QDomDocument document;
};

EventQueue::WriteHook &writeHook()
{
    static EventQueue::WriteHook hook;
    return hook;
}

void reach(EventQueue::WriteStep step, const QByteArray &bytes)
{
    if (writeHook())
        writeHook()(step, bytes);
}

const QByteArray journalHead = "kivora-event-journal 1 ";
// The journal's write buffer is kept between writes up to this size.
const qsizetype maxKeptJournalBuffer = 256 * 1024;
// Quiet this long, a journal is folded into its file.
const int defaultQuietMs = 10000;

QByteArray digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A record is one line: "+ <key> <checksum> <event as base64>" adds, "- <key>" removes. A
// line cut off by a crash fails its checksum or has no end, and ends the replay.
void addRecord(QByteArray *bytes, qint64 key, const QByteArray &xml)
{
    const QByteArray data = xml.toBase64();
    bytes->append("+ ").append(QByteArray::number(key)).append(' ');
    bytes->append(QByteArray::number(qChecksum(data))).append(' ').append(data).append('\n');
}

void removeRecord(QByteArray *bytes, qint64 key)
{
    bytes->append("- ").append(QByteArray::number(key)).append('\n');
}

bool isQueueRoot(const QDomElement &element)
{
    return !element.isNull() && element.tagName() == QLatin1String("eventQueue")
        && element.attribute(QStringLiteral("version")) == queueVersion;
}

// The events a journal adds to its file, in order, and the keys it removes.
struct Replay {
    QList<QDomDocument> documents;
    QList<QPair<qint64, QDomElement>> added;
    QList<qint64> removed;
};

Replay readJournal(const QString &fileName, const QByteArray &digest)
{
    Replay replay;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return replay;
    const QByteArray all = file.readAll();
    qsizetype at = 0;
    bool head = true;
    while (at < all.size()) {
        const qsizetype end = all.indexOf('\n', at);
        if (end < 0)
            break;
        const QByteArray line = all.mid(at, end - at);
        at = end + 1;
        if (head) {
            // A journal of another file (one written before the last rewrite) adds nothing.
            if (line != journalHead + digest)
                return replay;
            head = false;
            continue;
        }
        const QList<QByteArray> fields = line.split(' ');
        bool ok = false;
        const qint64 key = fields.value(1).toLongLong(&ok);
        if (!ok)
            break;
        if (fields.size() == 2 && fields.at(0) == "-") {
            replay.removed.append(key);
            continue;
        }
        if (fields.size() != 4 || fields.at(0) != "+" || fields.at(2).toUShort() != qChecksum(fields.at(3)))
            break;
        const auto decoded = QByteArray::fromBase64Encoding(fields.at(3), QByteArray::AbortOnBase64DecodingErrors);
        QDomDocument doc;
        if (!decoded || !doc.setContent(*decoded) || doc.documentElement().tagName() != QLatin1String("event"))
            break;
        replay.documents.append(doc);
        replay.added.append({ key, doc.documentElement() });
    }
    return replay;
}

} // namespace

void EventQueue::setWriteHook(const WriteHook &hook)
{
    writeHook() = hook;
}

QString EventQueue::fileNameFor(const QString &accountId)
{
    return QDir(ProgramInfo::activeProfilePath(ProgramInfo::DataDir))
        .filePath(QStringLiteral("events-") + encodeJid(accountId).toLower() + QStringLiteral(".xml"));
}

QString EventQueue::journalFileName(const QString &fileName)
{
    return fileName + QStringLiteral(".journal");
}

EventIdGenerator::EventIdGenerator(QObject *parent)
    : QObject(parent)
{
}

EventIdGenerator *EventIdGenerator::instance()
{
    static QPointer<EventIdGenerator> generator;
    if (!generator)
        generator = new EventIdGenerator(QCoreApplication::instance());
    return generator;
}

int EventIdGenerator::getId()
{
    const int id = nextId_;
    nextId_ = id == std::numeric_limits<int>::max() ? 0 : id + 1;
    return id;
}

EventQueue::EventQueue(KivAccount *account)
    : account_(account)
    , saveTimer_(new QTimer(this))
    , quietTimer_(new QTimer(this))
{
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(0);
    connect(saveTimer_, &QTimer::timeout, this, &EventQueue::save);
    quietTimer_->setSingleShot(true);
    quietTimer_->setInterval(defaultQuietMs);
    connect(quietTimer_, &QTimer::timeout, this, &EventQueue::quietSave);
    connect(this, &EventQueue::queueChanged, this, &EventQueue::scheduleSave);
    connect(this, &EventQueue::saved, this, &EventQueue::answerWriteWaiters);
}

EventQueue::~EventQueue()
{
    // What changed in the last turn must not be lost on exit.
    if (saveTimer_->isActive())
        save();
    closeJournal();
}

void EventQueue::added(const Item &item)
{
    pendingAdds_.append({ item.key, item.event });
}

void EventQueue::removed(const Item &item)
{
    texts_.remove(item.key);
    if (onDisk_.remove(item.key)) {
        pendingRemovals_.append(item.key);
        return;
    }
    for (qsizetype i = pendingAdds_.size() - 1; i >= 0; --i) {
        if (pendingAdds_.at(i).first == item.key) {
            pendingAdds_.removeAt(i);
            return;
        }
    }
}

void EventQueue::enqueue(const KivEvent::Ptr &event)
{
    if (!event)
        return;
    const Item item { event, EventIdGenerator::instance()->getId(), nextKey_++ };
    const int priority = event->priority();
    // From the back: a new event mostly joins the end of its priority band.
    qsizetype at = items_.size();
    while (at > 0 && items_.at(at - 1).event->priority() < priority)
        --at;
    items_.insert(at, item);
    added(item);
    emit queueChanged();
}

void EventQueue::dequeue(const KivEvent::Ptr &event)
{
    if (!event)
        return;
    for (int i = 0; i < items_.size(); ++i) {
        if (items_.at(i).event == event) {
            removed(items_.takeAt(i));
            emit queueChanged();
            return;
        }
    }
}

KivEvent::Ptr EventQueue::dequeue(const XMPP::Jid &jid, bool compareResource)
{
    for (int i = 0; i < items_.size(); ++i) {
        if (items_.at(i).event->jid().compare(jid, compareResource)) {
            const Item item = items_.takeAt(i);
            removed(item);
            emit queueChanged();
            return item.event;
        }
    }
    return KivEvent::Ptr();
}

KivEvent::Ptr EventQueue::peek(const XMPP::Jid &jid, bool compareResource) const
{
    for (const Item &item : items_) {
        if (item.event->jid().compare(jid, compareResource))
            return item.event;
    }
    return KivEvent::Ptr();
}

KivEvent::Ptr EventQueue::peekNext() const
{
    return items_.isEmpty() ? KivEvent::Ptr() : items_.first().event;
}

KivEvent::Ptr EventQueue::peekFirstChat(const XMPP::Jid &jid, bool compareResource) const
{
    for (const Item &item : items_) {
        if (isChatFrom(item.event, jid, compareResource))
            return item.event;
    }
    return KivEvent::Ptr();
}

bool EventQueue::hasChats(const XMPP::Jid &jid, bool compareResource) const
{
    return !peekFirstChat(jid, compareResource).isNull();
}

int EventQueue::count() const
{
    return items_.size();
}

int EventQueue::count(const XMPP::Jid &jid, bool compareResource) const
{
    int n = 0;
    for (const Item &item : items_) {
        if (item.event->jid().compare(jid, compareResource))
            ++n;
    }
    return n;
}

int EventQueue::nextId() const
{
    return items_.isEmpty() ? -1 : items_.first().id;
}

QList<QPair<int, KivEvent::Ptr>> EventQueue::eventsFor(const XMPP::Jid &jid, bool compareResource) const
{
    QList<QPair<int, KivEvent::Ptr>> found;
    for (const Item &item : items_) {
        if (item.event->from().compare(jid, compareResource))
            found.append(qMakePair(item.id, item.event));
    }
    return found;
}

void EventQueue::extractByType(KivEvent::Type type, QList<KivEvent::Ptr> *events)
{
    bool removed = false;
    for (int i = 0; i < items_.size();) {
        if (items_.at(i).event->type() == type) {
            const Item item = items_.takeAt(i);
            EventQueue::removed(item);
            events->append(item.event);
            removed = true;
        } else {
            ++i;
        }
    }
    if (removed)
        emit queueChanged();
}

QList<KivEvent::Ptr> EventQueue::eventsOfKind(KivEvent::Type type) const
{
    QList<KivEvent::Ptr> events;
    for (const Item &item : items_) {
        if (item.event->type() == type)
            events.append(item.event);
    }
    return events;
}

void EventQueue::extractMessages(QList<KivEvent::Ptr> *events)
{
    extractByType(KivEvent::Message, events);
}

void EventQueue::extractChats(QList<KivEvent::Ptr> *events, const XMPP::Jid &jid, bool compareResource, bool remove)
{
    bool removed = false;
    for (int i = 0; i < items_.size();) {
        if (isChatFrom(items_.at(i).event, jid, compareResource)) {
            events->append(items_.at(i).event);
            if (remove) {
                EventQueue::removed(items_.takeAt(i));
                removed = true;
                continue;
            }
        }
        ++i;
    }
    if (removed)
        emit queueChanged();
}

void EventQueue::clear()
{
    for (const Item &item : std::as_const(items_))
        removed(item);
    items_.clear();
    emit queueChanged();
}

void EventQueue::clear(const XMPP::Jid &jid, bool compareResource)
{
    const auto count = items_.removeIf([&](const Item &item) {
        if (!item.event->jid().compare(jid, compareResource))
            return false;
        removed(item);
        return true;
    });
    if (count > 0)
        emit queueChanged();
}

QDomElement EventQueue::itemXml(QDomDocument *doc, const KivEvent::Ptr &item) const
{
    QDomElement event = item->toXml(doc);
    // Kinds tied to this run (and what arrived encrypted) are kept in memory only.
    if (event.isNull())
        return event;
    if (KivAccount *account = item->account()) {
        QDomElement name = doc->createElement(QStringLiteral("account"));
        name.appendChild(doc->createTextNode(account->name()));
        const QDomElement jid = event.firstChildElement(QStringLiteral("jid"));
        event.insertAfter(name, jid.isNull() ? event.firstChildElement(QStringLiteral("ts")) : jid);
    }
    return event;
}

QDomElement EventQueue::toXml(QDomDocument *doc) const
{
    QDomElement queue = doc->createElement(QStringLiteral("eventQueue"));
    queue.setAttribute(QStringLiteral("version"), queueVersion);
    QDomElement progver = doc->createElement(QStringLiteral("progver"));
    progver.appendChild(doc->createTextNode(ProgramInfo::programVersion()));
    queue.appendChild(progver);
    for (const Item &item : items_) {
        const QDomElement event = itemXml(doc, item.event);
        if (!event.isNull())
            queue.appendChild(event);
    }
    return queue;
}

// An event's text in the file, made once; empty for an event kept in memory only.
const QByteArray &EventQueue::itemText(qint64 key, const KivEvent::Ptr &event)
{
    const QString accountName = event->account() ? event->account()->name() : QString();
    auto it = texts_.find(key);
    if (it == texts_.end() || it->accountName != accountName) {
        QDomDocument doc;
        const QDomElement element = itemXml(&doc, event);
        QString text;
        // Written as it stands inside the file's root, which has no namespace.
        if (!element.isNull())
            text = XMPP::xmlToString(element, doc.createElement(QStringLiteral("eventQueue")), false);
        it = texts_.insert(key, { text.toUtf8(), accountName });
    }
    return it->xml;
}

// The same document as toXml(), put together from each event's text.
QByteArray EventQueue::fileContent()
{
    const QByteArray head = "<eventQueue version=\"" + queueVersion.toUtf8() + "\">\n <progver>"
        + ProgramInfo::programVersion().toHtmlEscaped().toUtf8() + "</progver>\n";
    const QByteArray tail = "</eventQueue>\n";
    qsizetype size = head.size() + tail.size();
    for (const Item &item : std::as_const(items_))
        size += itemText(item.key, item.event).size();
    QByteArray content;
    content.reserve(size);
    content += head;
    for (const Item &item : std::as_const(items_))
        content += texts_.value(item.key).xml;
    content += tail;
    return content;
}

void EventQueue::readEvent(const QDomElement &element)
{
    const QString type = element.attribute(QStringLiteral("type"));
    KivEvent::Ptr event;
    if (type == QLatin1String("MessageEvent"))
        event = KivEvent::Ptr(new MessageEvent(nullptr));
    else if (type == QLatin1String("AuthEvent"))
        event = KivEvent::Ptr(new AuthEvent(XMPP::Jid(), QString(), nullptr));
    else if (type == QLatin1String("RosterExchangeEvent"))
        event = KivEvent::Ptr(new RosterExchangeEvent(XMPP::Jid(), {}, QString(), nullptr));
    else
        return;
    if (event->fromXml(account_, &element))
        emit eventFromXml(event);
}

bool EventQueue::fromXml(const QDomElement *element)
{
    if (!element || !isQueueRoot(*element))
        return false;
    for (QDomElement child = element->firstChildElement(QStringLiteral("event")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("event")))
        readEvent(child);
    return true;
}

bool EventQueue::toFile(const QString &fileName)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    const QString temp = fileName + QStringLiteral(".temp");
    // With no file yet, the writer would take an existing temporary file for a cut-off
    // save and write a fresh one with default rights; an empty owner-only file avoids that.
    if (!QFile::exists(temp))
        makeOwnerOnly(fileName, true);
    makeOwnerOnly(temp, true);
    makeOwnerOnly(fileName, false);
    makeOwnerOnly(fileName + QStringLiteral(".backup"), false);
    const QByteArray content = fileContent();
    const bool own = fileName == fileName_;
    if (own)
        reach(WriteStep::FileWrite, content);
    BytesWriter writer(content);
    const bool saved = AtomicXmlFile(fileName).saveDocument(&writer);
    makeOwnerOnly(fileName, false);
    if (!own)
        return saved;
    if (!saved) {
        wholeFileNeeded_ = true;
        return false;
    }
    reach(WriteStep::FileReplaced, content);
    // The journal extends the file before this one (its digest says so): it can go.
    closeJournal();
    QFile::remove(journalFileName(fileName));
    fileDigest_ = digestOf(content);
    journalRecords_ = 0;
    wholeFileNeeded_ = false;
    pendingAdds_.clear();
    pendingRemovals_.clear();
    // The file numbers its events in order; the journal goes on from there.
    qint64 written = 0;
    for (const Item &item : std::as_const(items_)) {
        if (!texts_.value(item.key).xml.isEmpty())
            ++written;
    }
    QHash<qint64, Text> texts;
    onDisk_.clear();
    qint64 key = 0;
    qint64 otherKey = written;
    for (Item &item : items_) {
        const Text text = texts_.value(item.key);
        item.key = text.xml.isEmpty() ? otherKey++ : key++;
        if (!text.xml.isEmpty())
            onDisk_.insert(item.key);
        texts.insert(item.key, text);
    }
    texts_ = texts;
    nextKey_ = otherKey;
    return true;
}

bool EventQueue::writeJournal(const QByteArray &bytes)
{
    if (journalFd_ < 0) {
        const QByteArray path = QFile::encodeName(journalFileName(fileName_));
        journalFd_ = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (journalFd_ < 0)
            return false;
        ::fchmod(journalFd_, S_IRUSR | S_IWUSR);
        const QByteArray head = journalHead + fileDigest_ + '\n';
        if (!writeJournal(head))
            return false;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(journalFd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void EventQueue::closeJournal()
{
    if (journalFd_ >= 0)
        ::close(journalFd_);
    journalFd_ = -1;
}

bool EventQueue::appendToJournal()
{
    // The buffer of the last write, kept: a fresh one for every turn cost an allocation
    // and the first touch of its pages each time.
    QByteArray &bytes = journalBuffer_;
    bytes.truncate(0);
    qint64 records = 0;
    for (const qint64 key : std::as_const(pendingRemovals_)) {
        removeRecord(&bytes, key);
        ++records;
    }
    // Room for all records at once: growing the buffer record by record copied it over
    // and over. Base64 grows by a third; the rest of a line is short.
    qsizetype size = bytes.size();
    for (const auto &[key, event] : std::as_const(pendingAdds_))
        size += itemText(key, event).size() * 4 / 3 + 40;
    bytes.reserve(size);
    QList<qint64> written;
    for (const auto &[key, event] : std::as_const(pendingAdds_)) {
        const QByteArray xml = texts_.value(key).xml;
        if (xml.isEmpty())
            continue;
        addRecord(&bytes, key, xml);
        written.append(key);
        ++records;
    }
    pendingRemovals_.clear();
    pendingAdds_.clear();
    // A burst may have made it large; that much is not worth keeping.
    const auto release = qScopeGuard([&bytes] {
        if (bytes.capacity() > maxKeptJournalBuffer)
            bytes = QByteArray();
    });
    if (bytes.isEmpty())
        return true;
    reach(WriteStep::JournalAppend, bytes);
    if (!writeJournal(bytes)) {
        // Part of it may be there: only a whole write can be trusted again.
        closeJournal();
        wholeFileNeeded_ = true;
        return false;
    }
    reach(WriteStep::JournalAppended, bytes);
    for (const qint64 key : written)
        onDisk_.insert(key);
    journalRecords_ += records;
    return true;
}

bool EventQueue::fromFile(const QString &fileName)
{
    KeepingReader reader;
    if (!AtomicXmlFile(fileName).loadDocument(&reader))
        return false;
    const QDomElement root = reader.document.documentElement();
    if (!isQueueRoot(root))
        return false;
    // The file's events are numbered in order; the journal adds and removes by number.
    QList<QPair<qint64, QDomElement>> entries;
    for (QDomElement child = root.firstChildElement(QStringLiteral("event")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("event")))
        entries.append({ entries.size(), child });
    const Replay replay = readJournal(journalFileName(fileName), digestOf(reader.bytes));
    QHash<qint64, qsizetype> index;
    for (qsizetype i = 0; i < entries.size(); ++i)
        index.insert(entries.at(i).first, i);
    for (const auto &entry : replay.added) {
        if (index.contains(entry.first))
            continue;
        index.insert(entry.first, entries.size());
        entries.append(entry);
    }
    for (const qint64 key : replay.removed) {
        if (const auto it = index.constFind(key); it != index.constEnd())
            entries[*it].second = QDomElement();
    }
    for (const auto &entry : std::as_const(entries)) {
        if (!entry.second.isNull())
            readEvent(entry.second);
    }
    return true;
}

void EventQueue::setFileName(const QString &fileName)
{
    if (fileName != fileName_) {
        closeJournal();
        wholeFileNeeded_ = true;
    }
    fileName_ = fileName;
    if (fileName_.isEmpty()) {
        saveTimer_->stop();
        quietTimer_->stop();
        // Nothing is kept any more: nothing is left to wait for.
        answerWriteWaiters(true);
    }
}

void EventQueue::setQuietInterval(int ms)
{
    quietTimer_->setInterval(ms);
}

void EventQueue::whenWritten(const KivEvent::Ptr &event, const std::function<void(bool ok)> &done)
{
    const auto item = std::find_if(items_.cbegin(), items_.cend(), [&](const Item &i) { return i.event == event; });
    // Written already, should a save have come between the queueing and now. A queue
    // that has no file yet, or is reading it, writes the event with the save that follows.
    if (item == items_.cend() || onDisk_.contains(item->key) || itemText(item->key, event).isEmpty()) {
        done(true);
        return;
    }
    writeWaiters_.append({ event, done });
}

// Any save that went through holds every event still queued.
void EventQueue::answerWriteWaiters(bool saved)
{
    const auto waiters = std::exchange(writeWaiters_, {});
    for (const auto &waiter : waiters) {
        const KivEvent::Ptr &event = waiter.first;
        const bool queued
            = std::any_of(items_.cbegin(), items_.cend(), [&event](const Item &i) { return i.event == event; });
        waiter.second(saved || !queued);
    }
}

bool EventQueue::loadFile()
{
    wholeFileNeeded_ = true;
    if (fileName_.isEmpty() || !AtomicXmlFile::exists(fileName_)) {
        // A journal without its file extends nothing.
        if (!fileName_.isEmpty())
            QFile::remove(journalFileName(fileName_));
        // What came in before the file was looked at still needs writing.
        if (!isEmpty())
            save();
        emit fileLoaded();
        return false;
    }
    OptionsTree *options = KivOptions::instance();
    const QString soundOption = QStringLiteral("options.ui.notifications.sounds.enable");
    const QVariant sounds = options->getOption(soundOption, true);
    options->setOption(soundOption, false);
    loading_ = true;
    const bool loaded = fromFile(fileName_);
    loading_ = false;
    options->setOption(soundOption, sounds);
    // Saving once, after everything is back, keeps the file whole should the load be cut
    // short, and folds the journal into it.
    save();
    emit fileLoaded();
    return loaded;
}

void EventQueue::scheduleSave()
{
    if (!loading_ && !fileName_.isEmpty()) {
        saveTimer_->start();
        quietTimer_->start();
    }
}

void EventQueue::quietSave()
{
    if (saveTimer_->isActive() || journalRecords_ > 0)
        compact();
}

bool EventQueue::savePending() const
{
    return saveTimer_->isActive();
}

bool EventQueue::compact()
{
    saveTimer_->stop();
    if (loading_ || fileName_.isEmpty())
        return false;
    const bool ok = toFile(fileName_);
    emit saved(ok);
    return ok;
}

void EventQueue::save()
{
    saveTimer_->stop();
    if (loading_ || fileName_.isEmpty())
        return;
    // A short queue is cheap to write whole; a journal as long as the queue is folded
    // into the file, so each change pays for its share of that write.
    const qsizetype changes = pendingAdds_.size() + pendingRemovals_.size();
    const bool whole = wholeFileNeeded_ || items_.size() <= wholeFileLimit
        || journalRecords_ + changes >= qMax<qint64>(items_.size(), wholeFileLimit);
    emit saved(whole ? toFile(fileName_) : appendToJournal());
}

/*
 * Keeps an account's unread events sorted by priority and mirrors them into an XML file. Changes
 * to the list emit queueChanged, which starts a zero-length timer that leads to save(), toFile()
 * and an atomic write. Lookups walk from the front, so the first match is the most urgent and,
 * among equals, the oldest. On loading, fromXml() rebuilds events without queueing them: it emits
 * eventFromXml and relies on the receiver to call enqueue(). Meanwhile loading_ holds saving back,
 * and loadFile() writes the queue once at the end.
 */
#include "eventqueue.h"

#include "atomicxmlfile.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "optionstree.h"
#include "programinfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

namespace {

const QString queueVersion = QStringLiteral("1.0");

bool isChatFrom(const KivEvent::Ptr &event, const XMPP::Jid &jid, bool compareResource)
{
    // The type check must come first, because the cast below is valid for message events alone.
    // The sender is compared here, not the event's jid() as in peek().
    if (event->type() != KivEvent::Message || !event->from().compare(jid, compareResource))
        return false;
    return static_cast<const MessageEvent *>(event.data())->message().displayMessage().type() == XMPP::Message::Chat;
}

// Creates (or narrows) a file so that only its owner may read it, before anything is written.
void makeOwnerOnly(const QString &fileName, bool create)
{
    const QByteArray path = QFile::encodeName(fileName);
    if (create) {
        // There is no O_TRUNC, so an existing file keeps its content. The mode given to open()
        // applies only to a new file, which is why fchmod() follows for one that was already
        // there.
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
        // A short write counts as failure. Flushing a file then brings out errors, such as a full
        // disk, that buffering would hide until after success was reported.
        if (device->write(bytes_) != bytes_.size())
            return false;
        auto *file = qobject_cast<QFileDevice *>(device);
        return !file || file->flush();
    }

private:
    QByteArray bytes_;
};

} // namespace

EventIdGenerator::EventIdGenerator(QObject *parent)
    : QObject(parent)
{
}

EventIdGenerator *EventIdGenerator::instance()
{
    // The generator is the application's child and dies with it; the guarded pointer then turns
    // null, so a later call builds a new one instead of using a dangling address.
    static QPointer<EventIdGenerator> generator;
    if (!generator)
        generator = new EventIdGenerator(QCoreApplication::instance());
    return generator;
}

int EventIdGenerator::getId()
{
    const int id = nextId_;
    // After 2147483647 comes 0, which avoids signed overflow and keeps ids from being negative, so
    // nextId() can use -1 for an empty queue.
    nextId_ = id == std::numeric_limits<int>::max() ? 0 : id + 1;
    return id;
}

EventQueue::EventQueue(KivAccount *account)
    : controller_(account && account->contactList() ? account->contactList()->controller() : nullptr)
    , account_(account)
    , saveTimer_(new QTimer(this))
{
    saveTimer_->setSingleShot(true);
    // A zero interval fires once control is back in the event loop. Starting the timer again while
    // it is pending merely restarts it, so ten changes in one turn end in a single save.
    saveTimer_->setInterval(0);
    connect(saveTimer_, &QTimer::timeout, this, &EventQueue::save);
    connect(this, &EventQueue::queueChanged, this, &EventQueue::scheduleSave);
}

EventQueue::~EventQueue()
{
    // What changed in the last turn must not be lost on exit.
    if (saveTimer_->isActive())
        save();
}

void EventQueue::enqueue(const KivEvent::Ptr &event)
{
    if (!event)
        return;
    const Item item { event, EventIdGenerator::instance()->getId(), QByteArray(), QString() };
    const int priority = event->priority();
    // From the back: a new event mostly joins the end of its priority band.
    qsizetype at = items_.size();
    // Stopping at an equal priority keeps arrival order: with 5, 3, 3, 1 queued, a new 3 passes
    // only the 1 and lands at index 3.
    while (at > 0 && items_.at(at - 1).event->priority() < priority)
        --at;
    items_.insert(at, item);
    emit queueChanged();
}

void EventQueue::dequeue(const KivEvent::Ptr &event)
{
    if (!event)
        return;
    for (int i = 0; i < items_.size(); ++i) {
        // Pointers are compared, so this finds the very same event object and not one with equal
        // content. An event that is not queued changes nothing and sends no signal.
        if (items_.at(i).event == event) {
            items_.removeAt(i);
            emit queueChanged();
            return;
        }
    }
}

KivEvent::Ptr EventQueue::dequeue(const XMPP::Jid &jid, bool compareResource)
{
    for (int i = 0; i < items_.size(); ++i) {
        if (items_.at(i).event->jid().compare(jid, compareResource)) {
            // Taken out before the signal, so listeners already see the queue without it; the
            // local pointer keeps the event alive for the caller.
            const KivEvent::Ptr event = items_.takeAt(i).event;
            emit queueChanged();
            return event;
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
        // Matches the sender, whereas count() and peek() go by the event's jid(), so their results
        // can differ for the same address.
        if (item.event->from().compare(jid, compareResource))
            found.append(qMakePair(item.id, item.event));
    }
    return found;
}

void EventQueue::extractByType(int type, QList<KivEvent::Ptr> *events)
{
    bool removed = false;
    // The index moves on only when nothing was taken: removal shifts the next event into the same
    // place, and advancing would skip it.
    for (int i = 0; i < items_.size();) {
        if (items_.at(i).event->type() == type) {
            events->append(items_.takeAt(i).event);
            removed = true;
        } else {
            ++i;
        }
    }
    // One signal covers the whole batch and comes after the loop, so listeners cannot change the
    // list while it is being walked.
    if (removed)
        emit queueChanged();
}

QList<KivEvent::Ptr> EventQueue::eventsOfKind(int type) const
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
            // Without remove the events are just copied to the caller's list; the queue stays as
            // it is and no signal follows.
            if (remove) {
                items_.removeAt(i);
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
    items_.clear();
    // Sent even if the queue was already empty, unlike in the overload for one contact, which
    // signals only after a real removal.
    emit queueChanged();
}

void EventQueue::clear(const XMPP::Jid &jid, bool compareResource)
{
    const auto removed
        = items_.removeIf([&](const Item &item) { return item.event->jid().compare(jid, compareResource); });
    if (removed > 0)
        emit queueChanged();
}

QDomElement EventQueue::itemXml(QDomDocument *doc, const Item &item) const
{
    QDomElement event = item.event->toXml(doc);
    // Kinds tied to this run (and what arrived encrypted) are kept in memory only.
    if (event.isNull())
        return event;
    // The account's name goes right after the contact's address, or after the time stamp if the
    // event has no address.
    if (KivAccount *account = item.event->account()) {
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
        const QDomElement event = itemXml(doc, item);
        if (!event.isNull())
            queue.appendChild(event);
    }
    return queue;
}

// The same document as toXml(), put together from each event's text, which is made only
// once: rebuilding every event on every save made a long queue slow to grow.
QByteArray EventQueue::fileContent() const
{
    // Written by hand, so it must stay in step with toXml(), and the version must remain the one
    // fromXml() accepts. The program version is escaped because no DOM does it here.
    const QByteArray head = "<eventQueue version=\"" + queueVersion.toUtf8() + "\">\n <progver>"
        + ProgramInfo::programVersion().toHtmlEscaped().toUtf8() + "</progver>\n";
    const QByteArray tail = "</eventQueue>\n";
    qsizetype size = head.size() + tail.size();
    for (const Item &item : items_) {
        const QString accountName = item.event->account() ? item.event->account()->name() : QString();
        // The text is made again only if it was never made or the account has been renamed since,
        // as the name is part of it. An event altered while queued would therefore keep its old
        // text.
        if (item.savedXml.isNull() || item.savedAccountName != accountName) {
            QDomDocument doc;
            const QDomElement event = itemXml(&doc, item);
            QString text;
            if (!event.isNull()) {
                QTextStream stream(&text);
                event.save(stream, 1, QDomNode::EncodingFromTextStream);
            }
            item.savedXml = text.toUtf8();
            // Null marks "not made yet"; an event kept in memory only is made, and empty.
            if (item.savedXml.isNull())
                item.savedXml = QByteArray("");
            item.savedAccountName = accountName;
        }
        size += item.savedXml.size();
    }
    QByteArray content;
    // The size was summed up above, so the buffer is allocated once even for a long queue.
    content.reserve(size);
    content += head;
    for (const Item &item : items_)
        content += item.savedXml;
    content += tail;
    return content;
}

bool EventQueue::fromXml(const QDomElement *element)
{
    // A different version is refused as a whole; nothing is emitted then.
    if (!element || element->isNull() || element->tagName() != QLatin1String("eventQueue")
        || element->attribute(QStringLiteral("version")) != queueVersion)
        return false;
    for (QDomElement child = element->firstChildElement(QStringLiteral("event")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("event"))) {
        const QString type = child.attribute(QStringLiteral("type"));
        KivEvent::Ptr event;
        // The events start out blank and without an account; their own fromXml() fills them in
        // from the element, the controller and the account.
        if (type == QLatin1String("MessageEvent"))
            event = KivEvent::Ptr(new MessageEvent(nullptr));
        else if (type == QLatin1String("AuthEvent"))
            event = KivEvent::Ptr(new AuthEvent(XMPP::Jid(), QString(), nullptr));
        else if (type == QLatin1String("RosterExchangeEvent"))
            event = KivEvent::Ptr(new RosterExchangeEvent(XMPP::Jid(), {}, QString(), nullptr));
        else
            continue;
        // Handed out, not queued. Events that cannot be read and unknown types are passed over,
        // and the result is still true.
        if (event->fromXml(controller_, account_, &child))
            emit eventFromXml(event);
    }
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
    // Permissions are narrowed before the content is written, so the messages are at no moment in
    // a file others may read. The suffixes have to match the names AtomicXmlFile works with.
    makeOwnerOnly(temp, true);
    makeOwnerOnly(fileName, false);
    makeOwnerOnly(fileName + QStringLiteral(".backup"), false);
    BytesWriter writer(fileContent());
    const bool saved = AtomicXmlFile(fileName).saveDocument(&writer);
    // Repeated because the save may have put another file under this name.
    makeOwnerOnly(fileName, false);
    return saved;
}

bool EventQueue::fromFile(const QString &fileName)
{
    QDomDocument doc;
    if (!AtomicXmlFile(fileName).loadDocument(&doc))
        return false;
    const QDomElement root = doc.documentElement();
    return fromXml(&root);
}

void EventQueue::setFileName(const QString &fileName)
{
    fileName_ = fileName;
    // With a new non-empty name a pending write stays pending and goes to that name, since save()
    // reads it when the timer fires.
    if (fileName_.isEmpty())
        saveTimer_->stop();
}

bool EventQueue::loadFile()
{
    if (fileName_.isEmpty() || !AtomicXmlFile::exists(fileName_)) {
        // What came in before the file was looked at still needs writing.
        if (!isEmpty())
            save();
        emit fileLoaded();
        return false;
    }
    OptionsTree *options = KivOptions::instance();
    const QString soundOption = QStringLiteral("options.ui.notifications.sounds.enable");
    // The option belongs to the whole program, so the user's value is remembered and put back;
    // without this, reading back a long queue could play a sound for event after event.
    const QVariant sounds = options->getOption(soundOption, true);
    options->setOption(soundOption, false);
    // While this is set, both scheduleSave() and save() hold back, so events re-queued by the
    // receiver do not overwrite the file they are being read from. This covers receivers that
    // queue them directly within the signal.
    loading_ = true;
    const bool loaded = fromFile(fileName_);
    loading_ = false;
    options->setOption(soundOption, sounds);
    // Saving once, after everything is back, keeps the file whole should the load be cut short.
    save();
    emit fileLoaded();
    return loaded;
}

void EventQueue::scheduleSave()
{
    if (!loading_ && !fileName_.isEmpty())
        saveTimer_->start();
}

bool EventQueue::savePending() const
{
    return saveTimer_->isActive();
}

void EventQueue::save()
{
    // Stopping first lets an explicit save use up the pending one, so the same change is not
    // written twice. A call during loading writes nothing, as loadFile() saves when it is done.
    saveTimer_->stop();
    if (loading_ || fileName_.isEmpty())
        return;
    emit saved(toFile(fileName_));
}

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

} // namespace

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
    : controller_(account && account->contactList() ? account->contactList()->controller() : nullptr)
    , account_(account)
{
}

EventQueue::~EventQueue() = default;

void EventQueue::enqueue(const KivEvent::Ptr &event)
{
    if (!event)
        return;
    const Item item { event, EventIdGenerator::instance()->getId() };
    const int priority = event->priority();
    int at = 0;
    while (at < items_.size() && items_.at(at).event->priority() >= priority)
        ++at;
    items_.insert(at, item);
    emit queueChanged();
}

void EventQueue::dequeue(const KivEvent::Ptr &event)
{
    if (!event)
        return;
    for (int i = 0; i < items_.size(); ++i) {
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
        if (item.event->from().compare(jid, compareResource))
            found.append(qMakePair(item.id, item.event));
    }
    return found;
}

void EventQueue::extractByType(int type, QList<KivEvent::Ptr> *events)
{
    bool removed = false;
    for (int i = 0; i < items_.size();) {
        if (items_.at(i).event->type() == type) {
            events->append(items_.takeAt(i).event);
            removed = true;
        } else {
            ++i;
        }
    }
    if (removed)
        emit queueChanged();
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
    emit queueChanged();
}

void EventQueue::clear(const XMPP::Jid &jid, bool compareResource)
{
    const auto removed
        = items_.removeIf([&](const Item &item) { return item.event->jid().compare(jid, compareResource); });
    if (removed > 0)
        emit queueChanged();
}

QDomElement EventQueue::toXml(QDomDocument *doc) const
{
    QDomElement queue = doc->createElement(QStringLiteral("eventQueue"));
    queue.setAttribute(QStringLiteral("version"), queueVersion);
    QDomElement progver = doc->createElement(QStringLiteral("progver"));
    progver.appendChild(doc->createTextNode(ProgramInfo::programVersion()));
    queue.appendChild(progver);
    for (const Item &item : items_) {
        QDomElement event = item.event->toXml(doc);
        // Kinds tied to this run (and what arrived encrypted) are kept in memory only.
        if (event.isNull())
            continue;
        if (KivAccount *account = item.event->account()) {
            QDomElement name = doc->createElement(QStringLiteral("account"));
            name.appendChild(doc->createTextNode(account->name()));
            const QDomElement jid = event.firstChildElement(QStringLiteral("jid"));
            event.insertAfter(name, jid.isNull() ? event.firstChildElement(QStringLiteral("ts")) : jid);
        }
        queue.appendChild(event);
    }
    return queue;
}

bool EventQueue::fromXml(const QDomElement *element)
{
    if (!element || element->isNull() || element->tagName() != QLatin1String("eventQueue")
        || element->attribute(QStringLiteral("version")) != queueVersion)
        return false;
    for (QDomElement child = element->firstChildElement(QStringLiteral("event")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("event"))) {
        const QString type = child.attribute(QStringLiteral("type"));
        KivEvent::Ptr event;
        if (type == QLatin1String("MessageEvent"))
            event = KivEvent::Ptr(new MessageEvent(nullptr));
        else if (type == QLatin1String("AuthEvent"))
            event = KivEvent::Ptr(new AuthEvent(XMPP::Jid(), QString(), nullptr));
        else if (type == QLatin1String("RosterExchangeEvent"))
            event = KivEvent::Ptr(new RosterExchangeEvent(XMPP::Jid(), {}, QString(), nullptr));
        else
            continue;
        if (event->fromXml(controller_, account_, &child))
            emit eventFromXml(event);
    }
    return true;
}

bool EventQueue::toFile(const QString &fileName)
{
    QDomDocument doc;
    doc.appendChild(toXml(&doc));
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    makeOwnerOnly(fileName + QStringLiteral(".temp"), true);
    makeOwnerOnly(fileName, false);
    makeOwnerOnly(fileName + QStringLiteral(".backup"), false);
    return AtomicXmlFile(fileName).saveDocument(doc);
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
    if (fileName_.isEmpty())
        connect(this, &EventQueue::queueChanged, this, &EventQueue::save);
    fileName_ = fileName;
}

bool EventQueue::loadFile()
{
    if (fileName_.isEmpty() || !AtomicXmlFile::exists(fileName_))
        return false;
    OptionsTree *options = KivOptions::instance();
    const QString soundOption = QStringLiteral("options.ui.notifications.sounds.enable");
    const QVariant sounds = options->getOption(soundOption, true);
    options->setOption(soundOption, false);
    loading_ = true;
    const bool loaded = fromFile(fileName_);
    loading_ = false;
    options->setOption(soundOption, sounds);
    // Saving once, after everything is back, keeps the file whole should the load be cut short.
    save();
    return loaded;
}

void EventQueue::save()
{
    if (loading_ || fileName_.isEmpty())
        return;
    toFile(fileName_);
}

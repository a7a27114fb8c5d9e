#include "privacytasks.h"

#include "client.h"
#include "jid.h"
#include "xmlhelpers.h"

#include <QtCore/QTimer>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString privacyNS = QStringLiteral("jabber:iq:privacy");

QDomElement privacyQuery(QDomDocument *doc)
{
    return doc->createElementNS(privacyNS, QStringLiteral("query"));
}

} // namespace

class GetPrivacyListsTask::Private {
public:
    QDomElement iq;
    QString defaultList;
    QString activeList;
    QStringList lists;
};

GetPrivacyListsTask::GetPrivacyListsTask(XMPP::Task *parent)
    : Task(parent)
    , d(new Private)
{
    d->iq = XMPP::createIQ(*doc(), QStringLiteral("get"), XMPP::Jid(), id());
    d->iq.appendChild(privacyQuery(doc()));
}

GetPrivacyListsTask::~GetPrivacyListsTask()
{
    delete d;
}

void GetPrivacyListsTask::onGo()
{
    send(d->iq);
}

bool GetPrivacyListsTask::take(const QDomElement &x)
{
    if (!isReplyFor(x, XMPP::Jid(), id(), QString()))
        return false;
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }
    const QDomElement query = XMPP::queryTag(x);
    for (QDomNode node = query.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement e = node.toElement();
        if (e.tagName() == QLatin1String("default"))
            d->defaultList = e.attribute(QStringLiteral("name"));
        else if (e.tagName() == QLatin1String("active"))
            d->activeList = e.attribute(QStringLiteral("name"));
        else if (e.tagName() == QLatin1String("list"))
            d->lists.append(e.attribute(QStringLiteral("name")));
        else
            qWarning("privacy: Unknown tag in privacy lists.");
    }
    setSuccess();
    return true;
}

QString GetPrivacyListsTask::defaultList() const
{
    return d->defaultList;
}

QString GetPrivacyListsTask::activeList() const
{
    return d->activeList;
}

QStringList GetPrivacyListsTask::lists() const
{
    return d->lists;
}

class GetPrivacyListTask::Private {
public:
    QString name;
    QDomElement iq;
    PrivacyList list;
};

GetPrivacyListTask::GetPrivacyListTask(XMPP::Task *parent, const QString &name)
    : Task(parent)
    , d(new Private)
{
    d->name = name;
    d->iq = XMPP::createIQ(*doc(), QStringLiteral("get"), XMPP::Jid(), id());
    QDomElement query = privacyQuery(doc());
    QDomElement list = doc()->createElement(QStringLiteral("list"));
    list.setAttribute(QStringLiteral("name"), name);
    query.appendChild(list);
    d->iq.appendChild(query);
}

GetPrivacyListTask::~GetPrivacyListTask()
{
    delete d;
}

void GetPrivacyListTask::onGo()
{
    send(d->iq);
}

bool GetPrivacyListTask::take(const QDomElement &x)
{
    if (!isReplyFor(x, XMPP::Jid(), id(), QString()))
        return false;
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }
    const QDomElement list = XMPP::queryTag(x).firstChildElement(QStringLiteral("list"));
    if (list.isNull())
        qWarning("privacy: No valid list found.");
    else
        d->list.fromXml(list);
    setSuccess();
    return true;
}

PrivacyList GetPrivacyListTask::list() const
{
    return d->list;
}

class SetPrivacyListsTask::Private {
public:
    bool changeDefault = false;
    bool changeActive = false;
    bool changeList = false;
    QString name;
    PrivacyList list;
};

SetPrivacyListsTask::SetPrivacyListsTask(XMPP::Task *parent)
    : Task(parent)
    , d(new Private)
{
}

SetPrivacyListsTask::~SetPrivacyListsTask()
{
    delete d;
}

void SetPrivacyListsTask::setDefault(const QString &name)
{
    d->changeDefault = true;
    d->name = name;
}

void SetPrivacyListsTask::setActive(const QString &name)
{
    d->changeActive = true;
    d->name = name;
}

void SetPrivacyListsTask::setList(const PrivacyList &list)
{
    d->changeList = true;
    d->list = list;
}

PrivacyList SetPrivacyListsTask::list() const
{
    return d->list;
}

void SetPrivacyListsTask::onGo()
{
    QDomElement iq = XMPP::createIQ(*doc(), QStringLiteral("set"), XMPP::Jid(), id());
    QDomElement query = privacyQuery(doc());
    iq.appendChild(query);

    QDomElement payload;
    if (d->changeDefault || d->changeActive) {
        payload = doc()->createElement(d->changeDefault ? QStringLiteral("default") : QStringLiteral("active"));
        if (!d->name.isEmpty())
            payload.setAttribute(QStringLiteral("name"), d->name);
    } else if (d->changeList) {
        payload = d->list.toXml(*doc());
    } else {
        // Nothing to ask: fail now rather than leave the caller waiting for the time-out.
        qWarning("privacy: Empty active/default list change request.");
        QTimer::singleShot(0, this, [this] { setError(0, QStringLiteral("Nothing to change")); });
        return;
    }
    query.appendChild(payload);
    send(iq);
}

bool SetPrivacyListsTask::take(const QDomElement &x)
{
    if (!isReplyFor(x, XMPP::Jid(), id(), QString()))
        return false;
    if (x.attribute(QStringLiteral("type")) == QLatin1String("result")) {
        setSuccess();
    } else {
        qWarning("privacy: Got error reply for list change.");
        setError(x);
    }
    return true;
}

PrivacyListListener::PrivacyListListener(XMPP::Task *parent)
    : Task(parent)
{
}

bool PrivacyListListener::take(const QDomElement &x)
{
    if (x.tagName() != QLatin1String("iq") || x.attribute(QStringLiteral("type")) != QLatin1String("set")
        || XMPP::queryNS(x) != privacyNS)
        return false;

    // Only the account's own server may tell of changed lists.
    const QString from = x.attribute(QStringLiteral("from"));
    if (!from.isEmpty()) {
        const XMPP::Jid sender(from);
        const XMPP::Jid self = client()->jid();
        if (sender.full() != self.bare() && sender.full() != self.domain())
            return false;
    }

    const QDomElement list = XMPP::queryTag(x).firstChildElement(QStringLiteral("list"));
    if (!list.isNull())
        emit privacyListChanged(list.attribute(QStringLiteral("name")));

    QDomElement reply
        = XMPP::createIQ(*doc(), QStringLiteral("result"), XMPP::Jid(from), x.attribute(QStringLiteral("id")));
    send(reply);
    return true;
}

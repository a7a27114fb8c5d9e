/*
 * Fetches vCards through self-deleting requests and reads single fields from a card. The factory
 * creates a request, which starts its own task and stores the outcome before it emits finished().
 */
#include "vcardfactory.h"

#include "jt_vcard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtXml/QDomDocument>

namespace {

QString cardField(const XMPP::VCard &card, const QString &name)
{
    if (card.isNull())
        return QString();
    QDomDocument doc;
    // The field is looked up in the card's XML form; a missing element is null and yields empty
    // text.
    const QDomElement root = card.toXml(&doc);
    return root.firstChildElement(name).text().trimmed();
}

} // namespace

VCardRequest::VCardRequest(XMPP::Task *rootTask, const XMPP::Jid &jid)
    : jid_(jid)
{
    auto *task = new XMPP::JT_VCard(rootTask);
    connect(task, &XMPP::Task::finished, this, [this, task] {
        succeeded_ = task->success();
        if (succeeded_)
            vcard_ = task->vcard();
        // The result is stored before this, and deleteLater() waits for the event loop, so
        // directly connected slots can still read the request.
        emit finished();
        deleteLater();
    });
    task->get(jid);
    task->go(true);
}

QString VCardRequest::nickname(const XMPP::VCard &card)
{
    return cardField(card, QStringLiteral("NICKNAME"));
}

QString VCardRequest::fullName(const XMPP::VCard &card)
{
    return cardField(card, QStringLiteral("FN"));
}

VCardFactory::VCardFactory()
    : QObject(QCoreApplication::instance())
{
}

VCardFactory *VCardFactory::instance()
{
    // The application object owns the factory and deletes it; QPointer then becomes null instead
    // of dangling.
    static QPointer<VCardFactory> factory;
    if (!factory)
        factory = new VCardFactory;
    return factory;
}

VCardRequest *VCardFactory::requestVCard(XMPP::Task *rootTask, const XMPP::Jid &jid, Flags)
{
    auto *request = new VCardRequest(rootTask, jid);
    // Answers that never come (the session ends first) must not keep it forever.
    connect(rootTask, &QObject::destroyed, request, &QObject::deleteLater);
    return request;
}

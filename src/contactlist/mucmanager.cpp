#include "mucmanager.h"

#include <QtCore/QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MUCManager", text);
}

} // namespace

QString MUCManager::roleText(XMPP::MUCItem::Role role, bool withArticle)
{
    switch (role) {
    case XMPP::MUCItem::Moderator:
        return withArticle ? tr("a moderator") : tr("moderator");
    case XMPP::MUCItem::Participant:
        return withArticle ? tr("a participant") : tr("participant");
    case XMPP::MUCItem::Visitor:
        return withArticle ? tr("a visitor") : tr("visitor");
    default:
        return QString();
    }
}

QString MUCManager::affiliationText(XMPP::MUCItem::Affiliation affiliation, bool withArticle)
{
    switch (affiliation) {
    case XMPP::MUCItem::Owner:
        return withArticle ? tr("an owner") : tr("owner");
    case XMPP::MUCItem::Admin:
        return withArticle ? tr("an administrator") : tr("administrator");
    case XMPP::MUCItem::Member:
        return withArticle ? tr("a member") : tr("member");
    case XMPP::MUCItem::Outcast:
        return withArticle ? tr("an outcast") : tr("outcast");
    default:
        return QString();
    }
}

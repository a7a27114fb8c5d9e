#include "refusedfileoffer.h"

#include "kivaccount.h"
#include "message.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("RefusedFileOffer", text);
}

} // namespace

QString refusedOfferReason(const XMPP::Jingle::Reason &reason)
{
    QString words;
    switch (reason.condition()) {
    case XMPP::Jingle::Reason::IncompatibleParameters:
        words = tr("the file description could not be used");
        break;
    case XMPP::Jingle::Reason::UnsupportedApplications:
        words = tr("this kind of session is not supported");
        break;
    case XMPP::Jingle::Reason::UnsupportedTransports:
        words = tr("none of the offered ways to transfer it is supported");
        break;
    default:
        words = tr("the offer could not be taken");
        break;
    }
    const QString text = reason.text();
    return text.isEmpty() ? words : words + QStringLiteral(" (") + text + QLatin1Char(')');
}

void tellRefusedFileOffer(KivAccount *account, const XMPP::Jid &peer, const QString &why)
{
    if (!account)
        return;
    const QString line = tr("A file offered by %1 was refused: %2.").arg(peer.full(), why);
    if (account->showSystemLine(peer, line.toHtmlEscaped()))
        return;
    XMPP::Message notice(account->jid());
    notice.setFrom(peer);
    notice.setType(XMPP::Message::Error);
    notice.setBody(line);
    notice.setTimeStamp(QDateTime::currentDateTime());
    notice.setError(XMPP::Stanza::Error(XMPP::Stanza::Error::Cancel, XMPP::Stanza::Error::NotAcceptable, why));
    account->acceptIncomingMessage(notice);
}

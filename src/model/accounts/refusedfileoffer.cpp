/*
 * One text serves both ways: the chat line or, when showSystemLine() returns false, an error
 * message set as from peer.
 */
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

void tellRefusedFileOffer(KivAccount *account, const XMPP::Jid &peer, const QString &why)
{
    if (!account)
        return;
    // A single arg() call fills both, so a "%2" inside the address is not replaced.
    const QString line = tr("A file offered by %1 was refused: %2.").arg(peer.full(), why);
    // Escaped for the chat only; the notice body keeps plain text.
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

#pragma once

#include <clientstream.h>

#include <QtCore/QString>

// Answers the stream's requests for credentials as an account does: the node of the
// address it connects as, and the password, read at each request so a changed one counts.
inline void answerCredentialRequests(XMPP::ClientStream *stream, const QString &password)
{
    QObject::connect(
        stream, &XMPP::ClientStream::needAuthParams, stream, [stream, &password](bool user, bool pass, bool) {
            if (user)
                stream->setUsername(stream->jid().node());
            if (pass)
                stream->setPassword(password);
            stream->continueAfterParams();
        });
}

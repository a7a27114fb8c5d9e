#pragma once

#include "clientstream.h"

#include <QtCore/QString>

// The managed session an account leaves resumable, kept in the profile so that the next
// start of the program takes it up instead of replacing it: the server would otherwise
// drop or bounce what it holds for the old session. Owner-only; no secret in it.
class ResumptionFile {
public:
    // fileName: where the file lives; jid: the full address the session is bound to.
    ResumptionFile(const QString &fileName, const QString &jid);

    // The session an earlier process kept for this address; null when there is none, it
    // belongs to another address or to this process, or the file cannot be read.
    XMPP::ClientStream::Resumption load() const;
    // Replaces the file at once (a rename, so a kill leaves the old one or the new one);
    // a null resumption removes it.
    bool save(const XMPP::ClientStream::Resumption &resumption) const;
    void remove() const;

    QString fileName() const { return fileName_; }

private:
    QString fileName_;
    QString jid_;
};

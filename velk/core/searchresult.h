/*
 * Holds one directory match as a plain value: an address and four text fields, kept as given
 * without trimming or checks.
 */
#pragma once

#include "jid.h"

#include <QtCore/QString>

namespace XMPP {

// One result of an old-style directory search.
class SearchResult {
public:
    SearchResult(const Jid &jid = Jid())
        : v_jid(jid)
    {
    }

    // The getters return references into this object, so copy a value that must outlive it or a
    // later setter call.
    const Jid &jid() const { return v_jid; }
    const QString &nick() const { return v_nick; }
    const QString &first() const { return v_first; }
    const QString &last() const { return v_last; }
    const QString &email() const { return v_email; }

    void setJid(const Jid &jid) { v_jid = jid; }
    void setNick(const QString &nick) { v_nick = nick; }
    void setFirst(const QString &first) { v_first = first; }
    void setLast(const QString &last) { v_last = last; }
    void setEmail(const QString &email) { v_email = email; }

private:
    Jid v_jid;
    QString v_nick;
    QString v_first;
    QString v_last;
    QString v_email;
};

} // namespace XMPP

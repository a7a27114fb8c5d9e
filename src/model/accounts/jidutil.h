#pragma once

#include "jid.h"
#include "jidfilename.h"

#include <QtCore/QString>

// JID helpers shared across the program: account JIDs with the single-server domain and
// display forms (file names for history and the vCard cache come from jidfilename.h).

// The single-server domain ("options.account.domain"); empty when accounts may live anywhere.
QString defaultDomain();
XMPP::Jid accountJidFromString(const QString &text);
QString accountJidText(const XMPP::Jid &jid, bool withResource);

QString escapeForAddress(const QString &text);

QString nickOrJid(const QString &nick, const QString &jidText);
QString jidToString(const XMPP::Jid &jid, bool withResource);

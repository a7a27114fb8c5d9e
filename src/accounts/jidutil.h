#pragma once

#include "jid.h"

#include <QtCore/QString>

// JID helpers shared across the program: account JIDs with the single-server domain,
// file names for history and the vCard cache, and display forms.

// The single-server domain ("options.account.domain"); empty when accounts may live anywhere.
QString defaultDomain();
XMPP::Jid accountJidFromString(const QString &text);
QString accountJidText(const XMPP::Jid &jid, bool withResource);

// A file-name-safe form of a JID text; distinct texts give distinct names, and names
// written by earlier versions decode as before.
QString encodeJid(const QString &text);
QString decodeJid(const QString &text);
QString escapeForAddress(const QString &text);

QString nickOrJid(const QString &nick, const QString &jidText);
QString jidToString(const XMPP::Jid &jid, bool withResource);

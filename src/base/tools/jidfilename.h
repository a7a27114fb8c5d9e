#pragma once

#include <QtCore/QString>

// A file-name-safe form of a JID text, as the history files and the vCard cache are
// named; distinct texts give distinct names, and names written by earlier versions
// decode as before.
QString encodeJid(const QString &text);
QString decodeJid(const QString &text);

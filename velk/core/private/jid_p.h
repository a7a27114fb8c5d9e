#pragma once

#include "jid.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

namespace XMPP {

// The remembered results of one profile. Its keys come from remote input (every
// stanza's addresses), so it is bounded: when an insert would pass a limit, all
// entries are dropped and it starts afresh.
class PreparedStringMemo {
public:
    static constexpr int maxEntries = 30000;
    static constexpr qsizetype maxCodeUnits = 4 * 1024 * 1024;

    // nullptr for an unknown input; a null string for a remembered failure.
    const QString *find(const QString &input) const;
    void insert(const QString &input, const QString &prepared);

    int count() const { return int(entries.size()); }
    qsizetype codeUnits() const { return storedUnits; }

private:
    QHash<QString, QString> entries;
    qsizetype storedUnits = 0;
};

// One per process, shared by every thread: the mutex guards the four memos, and
// preparation itself runs outside it.
class StringPrepCache::Private {
public:
    QMutex mutex;
    PreparedStringMemo nameprep;
    PreparedStringMemo nodeprep;
    PreparedStringMemo resourceprep;
    PreparedStringMemo saslprep;

    // Created on first use, released at exit; null once released.
    static Private *instance();
};

} // namespace XMPP

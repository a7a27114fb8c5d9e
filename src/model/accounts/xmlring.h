#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include "parsedelement.h"

// The last 1000 lines of an account's raw stream traffic, for the XML console. Secrets
// (SASL auth and response payloads, legacy and registration passwords) are hidden before
// a line is kept as text; a stanza kept as read is printed, and its secrets hidden, only
// when the lines are read.
class XmlRing {
public:
    enum Kind { Incoming = 0, Outgoing = 1 };

    struct Entry {
        int kind = Incoming;
        QDateTime time;
        QString text;
    };

    static constexpr int capacity = 1000;

    XmlRing();

    void append(Kind kind, const QString &text);
    // A received stanza as the stream read it.
    void appendRead(const XMPP::ParsedElement &element);
    // The kept lines, oldest first.
    QList<Entry> entries() const;

    static QString redacted(const QString &xml);

private:
    // Times are kept as UTC milliseconds: a local time for every line would ask for the
    // time zone with each stanza; entries() converts the few that are read.
    struct Line {
        int kind = Incoming;
        qint64 msecs = 0;
        QString text;
        XMPP::ParsedElement read;
    };

    Line &next(Kind kind);

    // Lines kept as read get their text when first read.
    mutable QList<Line> ring;
    int writeIndex = 0;
};

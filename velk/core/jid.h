#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QSharedData>
#include <QtCore/QString>

namespace XMPP {

// An XMPP address. Parsed and prepared once, when built from text or from parts,
// so that two spellings of one address compare equal as plain strings.
class Jid {
public:
    Jid();
    Jid(const QString &s);
    Jid(const char *s);
    Jid(const QString &node, const QString &domain, const QString &resource = QString());
    ~Jid();

    Jid &operator=(const QString &s);
    Jid &operator=(const char *s);

    void set(const QString &s);

    const QString &full() const { return p->f; }
    const QString &bare() const { return p->b; }
    const QString &domain() const { return p->d; }
    const QString &node() const { return p->n; }
    const QString &resource() const { return p->r; }

    bool isValid() const { return p->valid; }
    bool isNull() const { return p->null; }
    bool isEmpty() const { return p->f.isEmpty(); }

    Jid withDomain(const QString &domain) const;
    Jid withResource(const QString &resource) const;

    bool compare(const Jid &other, bool compareResource = true) const;
    bool operator==(const Jid &other) const { return compare(other, true); }
    bool operator!=(const Jid &other) const { return !compare(other, true); }

private:
    // Copies share their parts: every message carries a few addresses, copied from a
    // memo of parsed ones, and one shared block costs a single count to copy.
    struct Parts : QSharedData {
        QString f, b, d, n, r;
        bool valid = false;
        bool null = true;
    };
    static Parts *nullParts();
    // Parts of this address's own, from the given ones, built from the prepared parts.
    void setParts(const QString &node, const QString &domain, const QString &resource);
    void reset();

    QExplicitlySharedDataPointer<Parts> p { nullParts() };
};

// Process-wide memo of string-preparation results, failures included. Each operation
// succeeds when the profile accepts the input and the result has at most maxbytes
// UTF-16 code units. Safe to use from any thread.
class StringPrepCache {
public:
    static bool nameprep(const QString &in, int maxbytes, QString &out);
    static bool nodeprep(const QString &in, int maxbytes, QString &out);
    static bool resourceprep(const QString &in, int maxbytes, QString &out);
    static bool saslprep(const QString &in, int maxbytes, QString &out);

    class Private; // in jid_p.h
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::Jid)

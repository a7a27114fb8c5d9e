#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>

namespace XMPP {

// The name=value list of a DIGEST-MD5 challenge or response (RFC 2831), in order,
// duplicates kept.
class DigestMd5PropList {
public:
    // Replaces the list only when the challenge holds exactly one nonce and one algorithm.
    bool fromString(const QByteArray &challenge);
    QByteArray get(const QByteArray &name) const;
    void set(const QByteArray &name, const QByteArray &value);
    QByteArray toString() const;

    int count(const QByteArray &name) const;
    const QList<QPair<QByteArray, QByteArray>> &pairs() const { return m_pairs; }

private:
    QList<QPair<QByteArray, QByteArray>> m_pairs;
};

} // namespace XMPP

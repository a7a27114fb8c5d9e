#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QDomDocument;
class QDomElement;

namespace XMPP {

class DiscoItem;

// An entity-capabilities announcement (XEP-0115 "c"): software node, verification
// string and the QCryptographicHash algorithm that made it.
class CapsSpec {
public:
    // No or an unrecognised hash algorithm.
    static constexpr int invalidAlgorithm = 255;

    CapsSpec();
    CapsSpec(const QString &node, int hashAlgorithm, const QString &version);
    CapsSpec(const DiscoItem &item, int hashAlgorithm);

    QString node() const { return node_; }
    QString version() const { return version_; }
    int hashAlgorithm() const { return hashAlgorithm_; }
    QStringList extensions() const { return extensions_; }

    bool isValid() const;
    // The key under which what was learned about this software version is kept.
    QString flatten() const;
    void resetVersion() { version_.clear(); }

    bool operator==(const CapsSpec &other) const;
    bool operator!=(const CapsSpec &other) const { return !(*this == other); }
    bool operator<(const CapsSpec &other) const;

    static CapsSpec fromXml(const QDomElement &e);
    QDomElement toXml(QDomDocument *doc) const;

private:
    QString node_;
    QString version_;
    int hashAlgorithm_ = invalidAlgorithm;
    // Legacy "ext" names: read, never written, not compared.
    QStringList extensions_;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::CapsSpec)

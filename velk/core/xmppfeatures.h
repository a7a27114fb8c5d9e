/*
 * Keeps feature namespaces as a set of strings and declares membership tests over it, named
 * questions about single abilities, and a mapping between namespaces, numeric ids and names. An
 * object starts empty, from one namespace or from a collection, and grows through addFeature().
 * The mapping functions are static, so they need no object.
 */
#pragma once

#include <QtCore/QSet>
#include <QtCore/QStringList>

namespace XMPP {

// The feature namespaces an entity announces, with tests and a small id per feature.
class Features {
public:
    Features();
    Features(const QStringList &namespaces);
    Features(const QSet<QString> &namespaces);
    Features(const QString &ns);

    void addFeature(const QString &ns);
    QStringList list() const;
    bool isEmpty() const { return _list.isEmpty(); }

    bool test(const QString &ns) const;
    // Whether every one of the namespaces is among the features, and whether any is.
    bool test(const QStringList &namespaces) const;
    bool testAny(const QStringList &namespaces) const;
    bool testSet(const Features &other) const;

    bool hasAvatarConversion() const;
    bool supportsCapsOptimization() const;
    bool canChatState() const;
    bool canCommand() const;
    bool canDisco() const;
    bool canGateway() const;
    bool canGroupchat() const;
    bool hasJingleFT() const;
    bool hasJingleIce() const;
    bool hasJingleIceUdp() const;
    bool hasMessageCarbons() const;
    bool hasMulticast() const;
    bool canRegister() const;
    bool canSearch() const;
    bool hasVCard() const;
    bool hasVersion() const;

    // The values count up from -1, so FID_Register is 1 and FID_MessageCarbons is 9; FID_Add is
    // pinned to 10 and has to move if another entry goes before it.
    enum FeatureID {
        FID_Invalid = -1,
        FID_None,
        FID_Register,
        FID_Search,
        FID_Groupchat,
        FID_Disco,
        FID_Gateway,
        FID_VCard,
        FID_AHCommand,
        FID_QueryVersion,
        FID_MessageCarbons,
        FID_Add = 10
    };

    int id() const;
    QString name() const;

    static int idForFeature(const QString &ns);
    static QString nameForId(int id);
    static QString featureForId(int id);

    class FeatureName;

private:
    // A set holds a namespace once however often it is added, and it keeps no order.
    QSet<QString> _list;
};

} // namespace XMPP

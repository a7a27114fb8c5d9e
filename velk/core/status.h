/*
 * Declares the value type that carries one presence between the code that parses or builds it and
 * the code that shows it. State sits in a record behind a QSharedDataPointer, so copies share it
 * until one of them is written to. Availability can be given directly or through a Type, and the
 * room, history and error payloads have setters of their own. The declarations at the end let the
 * class travel in a QVariant.
 */
#pragma once

#include "bobdata.h"
#include "capsspec.h"
#include "mucdestroy.h"
#include "mucitem.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

#include <optional>

namespace XMPP {

// One presence: availability, show, message, priority and the payloads a presence carries.
class Status {
public:
    enum Type { Offline, Online, Away, XA, DND, Invisible, FreeForChat };

    // A default-constructed Status is available with priority 0, not offline; pass available =
    // false or Offline for the opposite.
    Status(const QString &show = QString(), const QString &status = QString(), int priority = 0, bool available = true);
    Status(Type type, const QString &status = QString(), int priority = 0);
    Status(const Status &other);
    Status &operator=(const Status &other);
    ~Status();

    int priority() const;
    QString show() const;
    QString status() const;
    QString keyID() const;
    QDateTime timeStamp() const;
    bool isAvailable() const;
    bool isAway() const;
    bool isInvisible() const;
    bool hasError() const;
    int errorCode() const;
    QString errorString() const;
    // An optional, so that "no hash given" stays distinct from an empty hash.
    std::optional<QByteArray> photoHash() const;
    QString xsigned() const;
    QString songTitle() const;
    CapsSpec caps() const;
    QList<BoBData> bobDataList() const;

    bool isMUC() const;
    bool hasMUCItem() const;
    MUCItem mucItem() const;
    bool hasMUCDestroy() const;
    MUCDestroy mucDestroy() const;
    QList<int> mucStatusCodes() const;
    QString mucPassword() const;
    bool hasMUCHistory() const;
    int mucHistoryMaxChars() const;
    int mucHistoryMaxStanzas() const;
    int mucHistorySeconds() const;
    QDateTime mucHistorySince() const;

    Type type() const;
    QString typeString() const;
    static Type typeFromString(const QString &name);

    void setPriority(int priority);
    void setShow(const QString &show);
    void setStatus(const QString &status);
    void setKeyID(const QString &keyID);
    void setTimeStamp(const QDateTime &timeStamp);
    void setIsAvailable(bool available);
    void setIsInvisible(bool invisible);
    void setError(int code, const QString &text);
    // An empty hash is still a hash: the contact has no photo.
    void setPhotoHash(const QByteArray &hash);
    void setXSigned(const QString &xsigned);
    void setSongTitle(const QString &title);
    void setCaps(const CapsSpec &caps);
    void addBoBData(const BoBData &bob);

    void setMUC();
    void setMUCItem(const MUCItem &item);
    void setMUCDestroy(const MUCDestroy &destroy);
    void addMUCStatus(int code);
    void setMUCPassword(const QString &password);
    void setMUCHistory(int maxChars, int maxStanzas, int seconds, const QDateTime &since);

    void setType(Type type);
    void setType(const QString &name);

private:
    class Private;
    // Private is incomplete here, so the copy operations and the destructor must be defined where
    // its full definition is visible.
    QSharedDataPointer<Private> d;
};

} // namespace XMPP

// Must stay outside the namespace and name the type in full, since the macro specialises a global
// template.
Q_DECLARE_METATYPE(XMPP::Status)
Q_DECLARE_METATYPE(XMPP::Status::Type)

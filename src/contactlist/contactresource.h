#pragma once

#include "resource.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

// One online resource of a contact or room occupant with what its presence and later
// queries told about it: client software, presence signature and local time offset.
class ContactResource : public XMPP::Resource {
public:
    ContactResource();
    explicit ContactResource(const XMPP::Resource &resource);

    const QString &clientDescription() const { return clientDescription_; }
    const QString &clientName() const { return clientName_; }
    const QString &clientVersion() const { return clientVersion_; }
    const QString &clientOs() const { return clientOs_; }
    void setClient(const QString &name, const QString &version, const QString &os);

    const QString &signerKeyId() const { return signerKeyId_; }
    void setSignerKeyId(const QString &keyId) { signerKeyId_ = keyId; }

    // Minutes east of UTC; unset when unknown.
    const std::optional<int> &utcOffset() const { return utcOffset_; }
    void setUtcOffset(const std::optional<int> &minutes);
    const QString &utcOffsetText() const { return utcOffsetText_; }

    // -1 no result; 0 good; 1 and 2 bad; 3 signed by an unknown key.
    int signatureStatus() const { return signatureStatus_; }
    void setSignatureStatus(int status) { signatureStatus_ = status; }
    const QDateTime &signatureTime() const { return signatureTime_; }
    void setSignatureTime(const QDateTime &time) { signatureTime_ = time; }

private:
    QString clientDescription_;
    QString clientName_;
    QString clientVersion_;
    QString clientOs_;
    QString signerKeyId_;
    std::optional<int> utcOffset_;
    QString utcOffsetText_;
    int signatureStatus_ = 0;
    QDateTime signatureTime_;
};

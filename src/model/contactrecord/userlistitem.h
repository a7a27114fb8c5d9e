#pragma once

#include "activity.h"
#include "geolocation.h"
#include "liverosteritem.h"
#include "mood.h"
#include "resource.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>

#include <optional>

class AvatarFactory;
class ContactTipSettings;

// One online resource of a contact, with its client software and presence signature.
// Equality and ordering look at the priority only.
class ContactResource : public XMPP::Resource {
public:
    ContactResource();
    ContactResource(const XMPP::Resource &resource);

    // Takes the name and status, keeps the rest.
    void setResource(const XMPP::Resource &resource);

    const QString &versionString() const { return clientText_; }
    const QString &clientName() const { return clientName_; }
    const QString &clientVersion() const { return clientVersion_; }
    const QString &clientOS() const { return clientOS_; }
    void setClient(const QString &name, const QString &version, const QString &os);

    std::optional<int> timezoneOffset() const { return utcOffset_; }
    const QString &timezoneOffsetString() const { return utcOffsetText_; }
    void setTimezone(std::optional<int> minutes);

    const QString &publicKeyID() const { return signingKeyId_; }
    void setPublicKeyID(const QString &id) { signingKeyId_ = id; }
    int pgpVerifyStatus() const { return signatureState_; }
    void setPGPVerifyStatus(int state) { signatureState_ = state; }
    QDateTime sigTimestamp() const { return signatureTime_; }
    void setSigTimestamp(const QDateTime &ts) { signatureTime_ = ts; }

    const QString &extraText() const { return extraText_; }
    void setExtraText(const QString &text) { extraText_ = text; }
    const GeoLocation &geoLocation() const { return location_; }
    void setGeoLocation(const GeoLocation &location) { location_ = location; }

    bool operator==(const ContactResource &other) const;
    // Higher priority sorts first.
    bool operator<(const ContactResource &other) const;

private:
    QString clientText_;
    QString clientName_;
    QString clientVersion_;
    QString clientOS_;
    QString signingKeyId_;
    std::optional<int> utcOffset_;
    QString utcOffsetText_;
    QString extraText_;
    GeoLocation location_;
    int signatureState_ = 0;
    QDateTime signatureTime_;
};

// The resources of a contact in the order the account added them. A room keeps its
// occupants here, thousands of them: find() looks a name up in an index the changes
// below keep in step. An entry's name is its key and is not changed in place; a change
// through the list's other operations is caught and the index rebuilt.
class ContactResourceList : public QList<ContactResource> {
public:
    // The first entry of that name.
    iterator find(const QString &name);
    const_iterator find(const QString &name) const;
    // The highest priority, the first added of equals; end() when empty.
    const_iterator priority() const;
    void sort();

    void append(const ContactResource &resource);
    void prepend(const ContactResource &resource);
    iterator erase(const_iterator at);
    void removeAll(const QString &name);
    void clear();

private:
    qsizetype positionOf(const QString &name) const;
    void rebuildIndex() const;

    mutable QHash<QString, qsizetype> index_;
    // The size the index was last in step with; any other size rebuilds it.
    mutable qsizetype indexedSize_ = 0;
};

// What an account knows of one JID: the roster item with its online resources, client
// software, personal events, key, presence error and room counters.
class UserListItem : public XMPP::LiveRosterItem {
public:
    explicit UserListItem(bool self = false);
    // The record of a JID, as the account makes it.
    explicit UserListItem(const XMPP::Jid &jid, bool self = false);
    ~UserListItem() override;

    void setJid(const XMPP::Jid &jid) override;

    bool isAvailable() const;
    bool isHidden() const;
    ContactResourceList::const_iterator priorityResource() const;
    ContactResourceList &userResourceList() { return resources_; }
    const ContactResourceList &userResourceList() const { return resources_; }
    void removeResource(const QString &name);
    QStringList clients() const;
    QString findClient(const ContactResource &resource) const;

    bool isResourceEncrypted(const QString &name) const;
    void setResourceEncrypted(const QString &name, bool on);
    bool hasEncryptedResources() const { return !encryptedResources_.isEmpty(); }

    void setUnreadCounts(int messages, int highlights);
    int unreadMessages() const { return unreadMessages_; }
    int unreadHighlights() const { return unreadHighlights_; }
    QString unreadCounterText() const;

    // The rich-text tooltip (built in userlisttip.cpp); without settings it follows the
    // process-wide options.
    QString makeTip(bool trim = true, bool doLinkify = true, const ContactTipSettings *settings = nullptr) const;
    QString makeDefaultTip() const;

    bool inList() const { return inList_; }
    void setInList(bool inList) { inList_ = inList; }
    bool isSelf() const { return self_; }
    // The account made its own record before this flag became a constructor argument.
    void setSelf(bool self) { self_ = self; }
    bool isTransport() const { return transport_; }
    bool isConference() const { return conference_; }
    void setConference(bool conference) { conference_ = conference; }
    bool isPrivate() const { return private_; }
    void setPrivate(bool isPrivate) { private_ = isPrivate; }
    QDateTime lastAvailable() const { return lastAvailable_; }
    void setLastAvailable(const QDateTime &when) { lastAvailable_ = when; }
    const QString &presenceError() const { return presenceError_; }
    void setPresenceError(const QString &error) { presenceError_ = error; }
    const QString &publicKeyID() const { return publicKeyId_; }
    void setPublicKeyID(const QString &id) { publicKeyId_ = id; }
    const Mood &mood() const { return mood_; }
    void setMood(const Mood &mood) { mood_ = mood; }
    const Activity &activity() const { return activity_; }
    void setActivity(const Activity &activity) { activity_ = activity; }
    const QString &tune() const { return tune_; }
    void setTune(const QString &tune) { tune_ = tune; }
    const GeoLocation &geoLocation() const { return location_; }
    void setGeoLocation(const GeoLocation &location) { location_ = location; }
    int lastIncomingKind() const { return lastIncomingKind_; }
    void setLastIncomingKind(int kind) { lastIncomingKind_ = kind; }
    AvatarFactory *avatarFactory() const { return avatarFactory_; }
    void setAvatarFactory(AvatarFactory *factory) { avatarFactory_ = factory; }

private:
    QString pgpSignatureLine(const ContactResource &resource) const;

    int lastIncomingKind_ = -1;
    int unreadMessages_ = 0;
    int unreadHighlights_ = 0;
    bool inList_ = false;
    QDateTime lastAvailable_;
    ContactResourceList resources_;
    QString presenceError_;
    bool self_;
    bool transport_ = false;
    bool conference_ = false;
    bool private_ = false;
    QStringList encryptedResources_;
    QString publicKeyId_;
    Mood mood_;
    Activity activity_;
    QString tune_;
    GeoLocation location_;
    AvatarFactory *avatarFactory_ = nullptr;
};

// The account's records, which it owns.
class UserList : public QList<UserListItem *> {
public:
    UserListItem *find(const XMPP::Jid &jid) const;
};

#pragma once

#include "contactinfowindow.h"
#include "jid.h"
#include "vcard4.h"
#include "vcardfactory.h"

#include <QtWidgets/QWidget>

class KivAccount;
class VCardRequest;

// The contact information form: a card (vCard 4) shown in General, Work, Location and
// About tabs, with the Status tab of what is known of the address now. The own card and
// a room's card the user administers can be edited and published.
class InfoWidget : public QWidget {
    Q_OBJECT

public:
    enum Type {
        Own = ContactInfoWindow::Own,
        Contact = ContactInfoWindow::Contact,
        Occupant = ContactInfoWindow::Occupant,
        RoomEdit = ContactInfoWindow::RoomEdit,
        RoomView = ContactInfoWindow::RoomView
    };

    InfoWidget(
        Type type, const XMPP::Jid &jid, const XMPP::VCard4 &vcard, KivAccount *account, QWidget *parent = nullptr);
    ~InfoWidget() override;

    Type type() const;
    const XMPP::Jid &jid() const;
    // The card last shown, or last built for publishing.
    XMPP::VCard4 vcard() const;
    bool isBusy() const;
    bool isEditable() const;

    // The card the form holds: only what the form shows, nothing of the card it was filled from.
    XMPP::VCard4 makeVCard() const;
    // True when nothing is left unpublished, or the user chose to discard it.
    bool aboutToClose();

signals:
    void busy();
    void released();

public slots:
    void doRefresh();
    void publish();
    void updateStatus();
    void setStatusVisibility(bool visible);
    void setupCountriesLookup();
    void doShowCal();
    void doUpdateFromCalendar(const QDate &date);
    void doClearBirthDate();
    void textChanged();
    void selectPhoto();
    void clearPhoto();
    void showPhoto();
    void goHomepage();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    void fillFromVCard(const XMPP::VCard4 &card);
    void setEditEnabled(bool enabled);
    void setEdited(bool edited);
    // A photo from the contact's card is read within the avatars' limits.
    enum class PhotoSource { Own, Peer };
    bool updatePhoto(PhotoSource source = PhotoSource::Own);
    void updateOwnNick();
    void onVCardFetched(const VCardRequest *request);
    void onPublishFinished(bool success, const QString &reason);
    void onVCardChanged(const XMPP::Jid &jid, VCardFactory::Flags flags);

    class Private;
    Private *d;
};

/*
 * Moves a location between the form's line edits and a GeoLocation, driven by two tables that tie
 * each edit to its getter and setter. The constructor walks the tables to fill the form;
 * setGeoLocation() walks them the other way, then publishes to or clears each account that still
 * exists. All numbers are checked before the first account is touched, so a refused number leaves
 * every account as it was. A new field needs a table row and a line edit in the form.
 */
#include "geolocationdlg.h"

#include "client.h"
#include "geolocation.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "pepmanager.h"
#include "pubsubitem.h"
#include "ui_geolocationdlg.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

#include <cmath>

namespace {

const QString geolocNode = QStringLiteral("http://jabber.org/protocol/geoloc");

using Number = GeoLocation::Number;
using NumberGetter = Number (GeoLocation::*)() const;
using NumberSetter = void (GeoLocation::*)(double);
using TextGetter = QString (GeoLocation::*)() const;
using TextSetter = void (GeoLocation::*)(const QString &);

// Pointers to members let one loop serve all number fields: edit selects the line edit within the
// form, get and set the matching property of a location. The getter's result can be empty, which
// keeps a missing number apart from 0.
struct NumberField {
    QLineEdit *Ui::GeoLocation::*edit;
    NumberGetter get;
    NumberSetter set;
};

// Text has no separate empty state: an empty string stands for a field that is not set, both when
// filling the form and when reading it.
struct TextField {
    QLineEdit *Ui::GeoLocation::*edit;
    TextGetter get;
    TextSetter set;
};

// The order of the rows decides which number is refused first: with both altitude and longitude
// infinite, the user hears about the altitude.
const NumberField numberFields[] = {
    { &Ui::GeoLocation::le_altitude, &GeoLocation::alt, &GeoLocation::setAlt },
    { &Ui::GeoLocation::le_bearing, &GeoLocation::bearing, &GeoLocation::setBearing },
    { &Ui::GeoLocation::le_error, &GeoLocation::error, &GeoLocation::setError },
    { &Ui::GeoLocation::le_latitude, &GeoLocation::lat, &GeoLocation::setLat },
    { &Ui::GeoLocation::le_longitude, &GeoLocation::lon, &GeoLocation::setLon },
};

const TextField textFields[] = {
    { &Ui::GeoLocation::le_area, &GeoLocation::area, &GeoLocation::setArea },
    { &Ui::GeoLocation::le_building, &GeoLocation::building, &GeoLocation::setBuilding },
    { &Ui::GeoLocation::le_country, &GeoLocation::country, &GeoLocation::setCountry },
    { &Ui::GeoLocation::le_datum, &GeoLocation::datum, &GeoLocation::setDatum },
    { &Ui::GeoLocation::le_description, &GeoLocation::description, &GeoLocation::setDescription },
    { &Ui::GeoLocation::le_floor, &GeoLocation::floor, &GeoLocation::setFloor },
    { &Ui::GeoLocation::le_locality, &GeoLocation::locality, &GeoLocation::setLocality },
    { &Ui::GeoLocation::le_postalcode, &GeoLocation::postalcode, &GeoLocation::setPostalcode },
    { &Ui::GeoLocation::le_region, &GeoLocation::region, &GeoLocation::setRegion },
    { &Ui::GeoLocation::le_room, &GeoLocation::room, &GeoLocation::setRoom },
    { &Ui::GeoLocation::le_street, &GeoLocation::street, &GeoLocation::setStreet },
    { &Ui::GeoLocation::le_text, &GeoLocation::text, &GeoLocation::setText },
};

} // namespace

GeoLocationDlg::GeoLocationDlg(const QList<KivAccount *> &accounts)
    : QDialog(nullptr)
    , ui(new Ui::GeoLocation)
{
    setAttribute(Qt::WA_DeleteOnClose);
    for (KivAccount *account : accounts)
        accounts_.append(account);
    ui->setupUi(this);
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("pep/geolocation")))
        setWindowIcon(icon->icon());
    setModal(false);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->pb_ok, &QPushButton::clicked, this, &GeoLocationDlg::setGeoLocation);
    connect(ui->pb_reset, &QPushButton::clicked, this, &GeoLocationDlg::reset);
    // Returning here keeps first() below from being called on an empty list. The close is queued,
    // so the constructor finishes first.
    if (accounts.isEmpty()) {
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }

    const GeoLocation current = accounts.first()->geolocation();
    if (current.isNull())
        return;
    // The full value, so that OK without a change publishes the same location again.
    for (const NumberField &field : numberFields) {
        // The test asks whether a number is present, not whether it differs from zero, so a
        // latitude of 0 is shown and an absent one leaves its field alone.
        if (const Number value = (current.*field.get)())
            (ui->*field.edit)->setText(GeoLocation::wireNumber(*value));
    }
    for (const TextField &field : textFields)
        (ui->*field.edit)->setText((current.*field.get)());
}

GeoLocationDlg::~GeoLocationDlg()
{
    delete ui;
}

void GeoLocationDlg::reset()
{
    // The search covers nested children too, so it reaches every line edit in the dialog,
    // including one that has no row in the tables.
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        edit->clear();
}

void GeoLocationDlg::refuseNumber(QLineEdit *edit)
{
    // With the focus set and the whole text selected, the user's next typing replaces the refused
    // value.
    edit->setFocus();
    edit->selectAll();
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Geolocation"),
        tr("\"%1\" is not a finite number.").arg(edit->text()), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("numberRefusedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() does not wait for an answer: setGeoLocation() returns while the box is still showing.
    // The box deletes itself when closed, or goes with the dialog, its parent.
    box->open();
}

void GeoLocationDlg::setGeoLocation()
{
    GeoLocation location;
    for (const NumberField &field : numberFields) {
        QLineEdit *edit = ui->*field.edit;
        const QString text = edit->text();
        // Skipping the setter leaves the number absent instead of 0, which lets an empty form end
        // as a null location.
        if (text.isEmpty())
            continue;
        // Text that is no number counts as 0, as a reader of the element would take it.
        const double value = text.toDouble();
        // "inf", "nan" and numbers too large are no place on earth: nothing goes out.
        if (!std::isfinite(value)) {
            // "1e999" overflows to infinity and ends here, while "abc" became 0 and passes.
            // Returning before the account loop keeps the dialog open with the other fields
            // untouched.
            refuseNumber(edit);
            return;
        }
        (location.*field.set)(value);
    }
    for (const TextField &field : textFields) {
        const QString text = (ui->*field.edit)->text();
        if (!text.isEmpty())
            (location.*field.set)(text);
    }
    // Reached only with a complete location. Accounts removed in the meantime are null here and
    // are skipped.
    for (const QPointer<KivAccount> &account : std::as_const(accounts_)) {
        if (!account)
            continue;
        PEPManager *pep = account->pepManager();
        // Null when the form gave no value at all, so pressing OK after a reset withdraws the
        // published location.
        if (location.isNull()) {
            pep->clearNode(QStringLiteral("geoloc"), geolocNode, QStringLiteral("current"));
            continue;
        }
        // No access model: the server's default, the contacts subscribed to the presence.
        pep->publish(
            geolocNode, XMPP::PubSubItem(QStringLiteral("current"), location.toXml(*account->client()->doc())));
    }
    close();
}

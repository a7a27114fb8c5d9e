#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class KivAccount;
class QLineEdit;

namespace Ui {
class GeoLocation;
}

// The user types a location, which goes out as the item "current" of every listed
// account's location node when OK is pressed, and only then; an empty form clears the
// node. The first account's own location fills the form. Non-modal; it deletes itself
// when closed. A number field that is not finite keeps the dialog open unpublished.
class GeoLocationDlg : public QDialog {
    Q_OBJECT

public:
    explicit GeoLocationDlg(const QList<KivAccount *> &accounts);
    ~GeoLocationDlg() override;

public slots:
    void setGeoLocation();
    // Empties every field; nothing is published until OK.
    void reset();

private:
    // A number field holding no finite number: the user is told and the field selected.
    void refuseNumber(QLineEdit *edit);

    QList<QPointer<KivAccount>> accounts_;
    Ui::GeoLocation *ui;
};

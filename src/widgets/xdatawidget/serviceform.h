#pragma once

#include "form.h"
#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QScopedPointer>

class QGridLayout;
class QLineEdit;
class QNetworkAccessManager;
class XDataWidget;

namespace XMPP {
class Client;
class XData;
} // namespace XMPP

// What a service asks to be filled in (registration, directory search): its old-style
// fields as labelled line edits, or its data form, in one column of a grid, and the
// entries read back for the request.
class ServiceForm {
public:
    explicit ServiceForm(QGridLayout *grid);
    ~ServiceForm();

    // Labels and edits of the form's fields, in order; secret fields echo as passwords.
    void showLegacyForm(const XMPP::Form &form);
    // The data form, without its instructions; its images come from owner through the
    // client, or over http(s) through network.
    void showDataForm(
        const XMPP::XData &data, XMPP::Client *client, const XMPP::Jid &owner, QNetworkAccessManager *network);
    void clear();

    XDataWidget *dataFormWidget() const;
    QList<QLineEdit *> legacyEdits() const;
    // The shown legacy form with the values entered.
    XMPP::Form filledLegacyForm() const;
    // A new data form holding the entered fields.
    XMPP::XData filledDataForm() const;

private:
    Q_DISABLE_COPY(ServiceForm)
    class Private;
    QScopedPointer<Private> d;
};

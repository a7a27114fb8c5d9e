#pragma once

#include "jid.h"
#include "xdata.h"

#include <QtWidgets/QWidget>

class QLabel;

namespace XMPP {
class Client;
}

// Shows a data form, one editor per field, and gives the fields back with the user's
// values. Texts from the form are shown as plain text.
class XDataWidget : public QWidget {
    Q_OBJECT

public:
    XDataWidget(QWidget *parent, XMPP::Client *client, const XMPP::Jid &owner);

    void loadForm(const XMPP::XData &form, bool showInstructions = true);
    XMPP::XData::FieldList fields() const;
    XMPP::Client *client() const { return xmppClient; }
    XMPP::Jid owner() const { return ownerJid; }
    QLabel *instructionsLabel() const { return instructions; }

private:
    XMPP::Client *xmppClient;
    XMPP::Jid ownerJid;
    XMPP::XData::FieldList formFields;
    QList<QWidget *> editors;
    QLabel *instructions = nullptr;
};

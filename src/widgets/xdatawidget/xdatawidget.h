#pragma once

#include "jid.h"
#include "xdata.h"

#include <QtCore/QScopedPointer>
#include <QtWidgets/QWidget>

class QLabel;
class QNetworkAccessManager;

namespace XMPP {
class Client;
}

// Shows a data form, one editor per field with the images its text fields carry, and
// gives the fields back with the user's entries. Texts from the form are shown as plain
// text or escaped; links in the instructions open on click.
class XDataWidget : public QWidget {
    Q_OBJECT

public:
    // Images named by "cid:" are asked of the owner through the client; http(s) images
    // are fetched through the network access manager, and not at all without one.
    XDataWidget(
        QWidget *parent, XMPP::Client *client, const XMPP::Jid &owner, QNetworkAccessManager *network = nullptr);
    ~XDataWidget() override;

    void loadForm(const XMPP::XData &form, bool showInstructions = true);
    XMPP::XData::FieldList fields() const;
    XMPP::Client *client() const;
    XMPP::Jid owner() const;
    QNetworkAccessManager *networkAccessManager() const;
    QLabel *instructionsLabel() const;
    // The editor of the last field that has one, or null.
    QWidget *lastEditor() const;

public slots:
    // Opens only http(s) and xmpp links.
    void linkActivated(const QString &link);

private:
    class Private;
    QScopedPointer<Private> d;
};

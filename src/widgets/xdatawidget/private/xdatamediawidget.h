#pragma once

#include "jid.h"
#include "xdata.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

class QNetworkReply;
class XDataWidget;

// One image of a form field, fetched as soon as the label exists: "cid:" images from the
// form's sender, others over http(s) only. Whatever fails leaves the label empty.
class XDataMediaWidget : public QLabel {
    Q_OBJECT

public:
    // The most a form image may weigh before it is decoded.
    static constexpr qint64 maximumBytes = 1024 * 1024;

    XDataMediaWidget(
        const XMPP::XData::Field::MediaUri &uri, const QSize &mediaSize, const XMPP::Jid &owner, XDataWidget *form);
    ~XDataMediaWidget() override;

    // Shows the bytes as an image of the media size; bytes that do not decode change nothing.
    void showImage(const QByteArray &bytes);

private slots:
    void bobReceived();
    void oobReceived();

private:
    void fetchOverHttp(const QString &uri, XDataWidget *form);

    QSize mediaSize;
    QPointer<QNetworkReply> reply;
};

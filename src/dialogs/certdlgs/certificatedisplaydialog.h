#pragma once

#include <QtCore/QScopedPointer>
#include <QtWidgets/QDialog>

namespace QCA {
class Certificate;
}
class QLabel;

// The details of one certificate: its validation, validity period, serial number,
// subject and issuer, and its MD5 and SHA-1 fingerprints.
class CertificateDisplayDialog : public QDialog {
    Q_OBJECT

public:
    CertificateDisplayDialog(const QCA::Certificate &certificate, int result, int validity, QWidget *parent = nullptr);
    ~CertificateDisplayDialog() override;

    // Green when good, dark red when not.
    static void markLabelValidity(QLabel *label, bool good);

private:
    class Private;
    QScopedPointer<Private> d;
};

#pragma once

#include <QtCore/QScopedPointer>
#include <QtWidgets/QDialog>

#include <functional>

namespace QCA {
class Certificate;
}
struct CertificateQuestion;
enum class CertificateAnswer : int;

// Tells the user that a server certificate failed the check and asks what to do:
// connect this once, trust the certificate (or its only common name), or cancel.
// Accepted means "continue"; answer() says whether the user also chose to trust.
class CertificateErrorDialog : public QDialog {
    Q_OBJECT

public:
    CertificateErrorDialog(const QString &title, const QString &host, const QCA::Certificate &certificate, int result,
        int validity, const QString &domainOffered, QWidget *parent = nullptr);
    ~CertificateErrorDialog() override;

    CertificateAnswer answer() const;

    // Shows a modal dialog for the question without a nested event loop and calls
    // answer once when the user decides; the dialog deletes itself. Closing or
    // deleting the dialog otherwise answers cancel or nothing.
    static CertificateErrorDialog *ask(
        const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer, QWidget *parent = nullptr);

private:
    class Private;
    QScopedPointer<Private> d;
};

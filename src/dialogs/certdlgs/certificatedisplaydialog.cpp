/*
 * Fills a modal dialog with one certificate's details. The constructor does all the work: it shows
 * the verdict handed in by the caller, compares the validity period with the current time, and
 * builds one HTML text from the subject, the issuer and two digests of the DER form. The helpers
 * in the unnamed namespace each return a piece of that HTML or text, and markLabelValidity()
 * colours the labels. The verdict is not computed here, so it and the date colours are independent
 * of each other.
 */
#include "certificatedisplaydialog.h"

#include "servercertificates.h"
#include "ui_certificatedisplay.h"

#include <QtCore/QDateTime>
#include <QtCrypto>
#include <QtGui/QGuiApplication>

namespace {

// Upper-case hex, a colon between the bytes.
QString fingerprint(const QString &algorithm, const QByteArray &der)
{
    // The digest covers the whole DER encoding. The bytes 0x0a 0xff, for example, come out as
    // "0A:FF".
    const QByteArray digest = QCA::Hash(algorithm).hash(QCA::MemoryRegion(der)).toByteArray();
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

// One property's row; none when it has no values. The values are remote text.
QString certificatePropertyRow(const QString &label, const QStringList &values)
{
    if (values.isEmpty())
        return QString();
    // Each value is escaped before the line break is added, so a value such as "<b>x" shows
    // literally while the breaks still work as markup.
    QString escaped;
    for (const QString &value : values)
        escaped += value.toHtmlEscaped() + QStringLiteral("<br>");
    // Both texts go into one arg() call, which fills the places in a single pass. With two chained
    // calls, a "%2" inside the first text would be taken for a place to fill.
    return QStringLiteral("<tr><td><nobr><b>%1</b></nobr></td><td dir=\"ltr\">%2</td></tr>").arg(label, escaped);
}

// The subject's or issuer's block.
QString detailsTable(const QString &title, const QCA::CertificateInfo &info)
{
    // Pairs a known property with its untranslated label. The order of the table below is the
    // order of the rows.
    struct Property {
        QCA::CertificateInfoTypeKnown type;
        const char *label;
    };
    // The labels are only marked for translation here. The table is static and built once, so the
    // lookup is left to the loop, which runs on each call and follows the current language.
    static const Property properties[] = {
        { QCA::Organization, QT_TRANSLATE_NOOP("CertificateDisplay", "Organization:") },
        { QCA::OrganizationalUnit, QT_TRANSLATE_NOOP("CertificateDisplay", "Organizational unit:") },
        { QCA::Locality, QT_TRANSLATE_NOOP("CertificateDisplay", "Locality:") },
        { QCA::State, QT_TRANSLATE_NOOP("CertificateDisplay", "State:") },
        { QCA::Country, QT_TRANSLATE_NOOP("CertificateDisplay", "Country:") },
        { QCA::CommonName, QT_TRANSLATE_NOOP("CertificateDisplay", "Common name:") },
        { QCA::DNS, QT_TRANSLATE_NOOP("CertificateDisplay", "Domain name:") },
        { QCA::XMPP, QT_TRANSLATE_NOOP("CertificateDisplay", "XMPP name:") },
        { QCA::Email, QT_TRANSLATE_NOOP("CertificateDisplay", "Email:") },
    };
    QString html = QStringLiteral("<tr><td><i>") + title + QStringLiteral("</i><br><table>");
    for (const Property &property : properties)
        html += certificatePropertyRow(QCoreApplication::translate("CertificateDisplay", property.label),
            info.values(QCA::CertificateInfoType(property.type)));
    return html + QStringLiteral("</table></td></tr>");
}

} // namespace

class CertificateDisplayDialog::Private {
public:
    Ui::CertificateDisplay ui;
};

CertificateDisplayDialog::CertificateDisplayDialog(
    const QCA::Certificate &certificate, int result, int validity, QWidget *parent)
    : QDialog(parent)
    , d(new Private)
{
    // The widgets exist only after this call, so it has to come before any other use of the form.
    d->ui.setupUi(this);
    setModal(true);
    connect(d->ui.pb_close, &QPushButton::clicked, this, &QDialog::close);
    d->ui.pb_close->setFocus();
    // A null certificate has no dates, names or DER form to show. The dialog still opens and
    // closes, with its labels as the form defines them.
    if (certificate.isNull())
        return;

    // Any result other than Valid counts as a failure, and its reason text is made from both
    // result and validity.
    const bool valid = result == QCA::TLS::Valid;
    if (valid)
        d->ui.lb_valid->setText(QCoreApplication::translate("CertificateDisplay", "The certificate is valid."));
    else
        d->ui.lb_valid->setText(QCoreApplication::translate("CertificateDisplay", "The certificate is NOT valid!\n")
            + QCoreApplication::translate("CertificateDisplay", "Reason: %1.")
                  .arg(certificateResultText(result, validity)));
    markLabelValidity(d->ui.lb_valid, valid);

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime notBefore = certificate.notValidBefore();
    const QDateTime notAfter = certificate.notValidAfter();
    d->ui.lb_notBefore->setText(notBefore.toString(Qt::TextDate));
    d->ui.lb_notAfter->setText(notAfter.toString(Qt::TextDate));
    // Both comparisons are strict and made against one reading of the clock. With a period from
    // 10:00 to 12:00, at 11:00 both dates are green; at 13:00 the start stays green and the end
    // turns red.
    markLabelValidity(d->ui.lb_notBefore, now > notBefore);
    markLabelValidity(d->ui.lb_notAfter, now < notAfter);
    d->ui.lb_sn->setText(certificate.serialNumber().toString());

    // The outer table follows the layout direction of the interface, while the value cells are
    // fixed to left-to-right in certificatePropertyRow().
    const QString direction
        = QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
    QString html = QStringLiteral("<table dir=\"%1\">").arg(direction);
    html += detailsTable(
        QCoreApplication::translate("CertificateDisplay", "Subject Details:"), certificate.subjectInfo());
    html
        += detailsTable(QCoreApplication::translate("CertificateDisplay", "Issuer Details:"), certificate.issuerInfo());
    html += QStringLiteral("</table>");
    const QByteArray der = certificate.toDER();
    html += QStringLiteral("Fingerprint(%1): %2<br>")
                .arg(QStringLiteral("MD5"), fingerprint(QStringLiteral("md5"), der));
    html += QStringLiteral("Fingerprint(%1): %2<br>")
                .arg(QStringLiteral("SHA-1"), fingerprint(QStringLiteral("sha1"), der));
    d->ui.tb_cert->setText(html);
}

// Defined here because QScopedPointer needs the complete Private class to delete it, and the
// header only declares it.
CertificateDisplayDialog::~CertificateDisplayDialog() = default;

void CertificateDisplayDialog::markLabelValidity(QLabel *label, bool good)
{
    // Works on a copy of the label's palette, so its other colour roles stay as they were. All
    // three groups are set, or the colour would change when the window loses focus or the label is
    // disabled.
    QPalette palette = label->palette();
    const QColor colour = good ? QColor(42, 153, 59) : QColor(129, 0, 0);
    palette.setBrush(QPalette::Active, QPalette::WindowText, colour);
    palette.setBrush(QPalette::Inactive, QPalette::WindowText, colour);
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, colour);
    label->setPalette(palette);
}

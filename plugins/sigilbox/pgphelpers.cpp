/*
 * Turns OpenPGP text into what the plug-in shows or stores, and reads and writes gpg-agent's
 * configuration as whole UTF-8 text. The functions keep no state between calls; failure comes back
 * as an empty string or false. The error box and the text window form a loop: Diagnostics opens
 * the window, and closing that window raises the box again until the user leaves it another way.
 */
#include "pgphelpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace SigilboxNamespace {

QString armorBody(const QString &text)
{
    if (text.isEmpty()) {
        qWarning("sigilbox: empty PGP message");
        return QString();
    }
    if (!text.startsWith(QLatin1Char('-')))
        return text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() == 1)
        return text;
    int blank = -1;
    for (int i = 1; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty()) {
            blank = i;
            break;
        }
    }
    if (blank < 0 || blank + 1 >= lines.size())
        return text;
    QStringList body;
    for (int i = blank + 1; i < lines.size() && !lines.at(i).startsWith(QLatin1Char('-')); ++i)
        body.append(lines.at(i));
    return body.join(QLatin1Char('\n'));
}

void showPgpError(const QString &message, const QString &diagnostics)
{
    // Modal for the user, yet shown without a loop of its own: what asked goes on meanwhile.
    auto *box = new QMessageBox(
        QMessageBox::Critical, QCoreApplication::translate("Sigilbox", "Error"), message, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    QPushButton *diag = box->addButton(QCoreApplication::translate("Sigilbox", "Diagnostics"), QMessageBox::HelpRole);
    // The strings are captured by value because this function has returned long before a button is
    // clicked, and the box deletes itself on closing.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [diag, message, diagnostics](QAbstractButton *clicked) {
        if (clicked != diag)
            return;
        auto *dlg = new GnuPgTextDlg(diagnostics, false, nullptr);
        dlg->setWindowModality(Qt::ApplicationModal);
        dlg->setWindowTitle(QCoreApplication::translate("Sigilbox", "OpenPGP Diagnostic Text"));
        dlg->resize(560, 240);
        // The error comes back once the diagnostics are read.
        QObject::connect(dlg, &QDialog::finished, [message, diagnostics] { showPgpError(message, diagnostics); });
        dlg->show();
    });
    box->show();
}

QString formatFingerprint(const QString &fingerprint)
{
    if (fingerprint.size() != 40)
        return QString();
    QString out;
    // Ten groups start at 0, 4, ... 36; the one at 20 gets the double blank, so the result is 50
    // characters long.
    for (int i = 0; i < 40; i += 4) {
        if (i > 0)
            out += i == 20 ? QStringLiteral("  ") : QStringLiteral(" ");
        out += fingerprint.mid(i, 4);
    }
    return out;
}

QString readGpgAgentConfig(const QString &path)
{
    QFile file(path);
    // A file that can't be opened looks the same to the caller as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool saveGpgAgentConfig(const QString &path, const QString &text)
{
    // Opening a file for writing doesn't create its directory, which may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray data = text.toUtf8();
    const bool written = file.write(data) == data.size();
    // Writes are buffered, so a full disk may only show when closing flushes them; the error is
    // therefore checked after close, not just the byte count.
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

GnuPgTextDlg::GnuPgTextDlg(const QString &text, bool rich, QWidget *parent)
    : QDialog(parent)
{
    // The window deletes itself when closed, so it has to be created with new and not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *edit = new QTextEdit(this);
    edit->setReadOnly(true);
    edit->setAcceptRichText(rich);
    if (rich) {
        edit->setTextInteractionFlags(
            Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        edit->setHtml(text);
    } else {
        edit->setPlainText(text);
    }
    layout->addWidget(edit);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *ok = new QPushButton(tr("&OK"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok);
    row->addStretch();
    layout->addLayout(row);
    resize(560, 384);
}

} // namespace SigilboxNamespace

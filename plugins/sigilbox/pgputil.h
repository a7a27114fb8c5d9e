#pragma once

#include <QtCore/QObject>
#include <QtWidgets/QDialog>

namespace SigilboxNamespace {

// Shared OpenPGP helpers of the plug-in; one instance per process.
class PGPUtil : public QObject {
    Q_OBJECT

public:
    static PGPUtil &instance();
    // The body of an armored block: the lines between the armor headers and the tail.
    QString stripHeaderFooter(const QString &text);

private:
    PGPUtil() = default;
};

// A modal error box that returns at once; gpg's text is shown as plain text, never as markup.
void showPgpError(const QString &message, const QString &diagnostics);
// The 40-digit fingerprint in ten groups of four with a double blank in the middle.
QString pgpKeyFingerprint(const QString &keyId);
QString formatFingerprint(const QString &fingerprint);
QString pgpKeyUserId(const QString &keyId);
// GnuPG's own defaults when there is no file; the 400-day text only for defaults = true.
QString readGpgAgentConfig(bool defaults);
bool saveGpgAgentConfig(const QString &text);

// Read-only text window for diagnostic and version texts.
class ShowTextDlg : public QDialog {
    Q_OBJECT

public:
    ShowTextDlg(const QString &text, bool unused = false, bool rich = false, QWidget *parent = nullptr);
};

} // namespace SigilboxNamespace

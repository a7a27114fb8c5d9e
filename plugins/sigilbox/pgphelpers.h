#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>

namespace SigilboxNamespace {

// The body of an armored block: the lines between the armor headers and the tail.
QString armorBody(const QString &text);
// A modal error box that returns at once; gpg's text is shown as plain text, never as markup.
void showPgpError(const QString &message, const QString &diagnostics);
// The 40-digit fingerprint in ten groups of four with a double blank in the middle.
QString formatFingerprint(const QString &fingerprint);
// The text of the agent's configuration file; empty when there is none.
QString readGpgAgentConfig(const QString &path);
bool saveGpgAgentConfig(const QString &path, const QString &text);

// Read-only text window for diagnostic and version texts.
class GnuPgTextDlg : public QDialog {
    Q_OBJECT

public:
    GnuPgTextDlg(const QString &text, bool rich = false, QWidget *parent = nullptr);
};

} // namespace SigilboxNamespace

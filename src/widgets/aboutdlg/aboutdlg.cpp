/*
 * Fills the About dialog with the program name, licence, credits and translation notes. The
 * credits come from constant tables whose rows creditEntry() turns into HTML, and thanksText()
 * adds those of the crypto providers present. The licence is read from the program's resources,
 * and a notice takes its place when there is no text.
 */
#include "aboutdlg.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "programinfo.h"
#include "ui_aboutdlg.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtCrypto>

namespace {

// One row of the credit tables. A null pointer means that the detail is absent; text() turns it
// into an empty string, and creditEntry() then leaves its line out. The role holds the
// untranslated source text.
struct Credit {
    const char *name;
    const char *email;
    const char *www;
    const char *role;
};

// Kivora is written by one team; the roles say what it made.
const Credit authors[] = {
    { "The Kivora developers", nullptr, nullptr,
        QT_TRANSLATE_NOOP("AboutDlg", "Design, the XMPP library, the program, its plug-ins, artwork and sounds") },
};

// What Kivora is built with and tested against.
const Credit thanks[] = {
    { "The Qt Project", nullptr, "https://www.qt.io", QT_TRANSLATE_NOOP("AboutDlg", "Application framework") },
    { "Prosody", nullptr, "https://prosody.im", QT_TRANSLATE_NOOP("AboutDlg", "XMPP server of the test suite") },
    { "OpenSSL", nullptr, "https://www.openssl.org", QT_TRANSLATE_NOOP("AboutDlg", "TLS and cryptography") },
    { "GnuPG", nullptr, "https://gnupg.org", QT_TRANSLATE_NOOP("AboutDlg", "OpenPGP signing and encryption") },
    { "SQLite", nullptr, "https://sqlite.org", QT_TRANSLATE_NOOP("AboutDlg", "Message history store") },
    { "QtKeychain", nullptr, "https://github.com/frankosterfeld/qtkeychain",
        QT_TRANSLATE_NOOP("AboutDlg", "Password storage") },
    { "GNOME Keyring", nullptr, "https://wiki.gnome.org/Projects/GnomeKeyring",
        QT_TRANSLATE_NOOP("AboutDlg", "Secret Service of the test suite") },
    { "coturn", nullptr, "https://github.com/coturn/coturn", QT_TRANSLATE_NOOP("AboutDlg", "TURN relay for calls") },
    { "GStreamer", nullptr, "https://gstreamer.freedesktop.org", QT_TRANSLATE_NOOP("AboutDlg", "Audio and video") },
    { "Hunspell", nullptr, "https://hunspell.github.io", QT_TRANSLATE_NOOP("AboutDlg", "Spell checking") },
    { "zlib", nullptr, "https://zlib.net", QT_TRANSLATE_NOOP("AboutDlg", "Compression") },
    { "The X.Org Foundation", nullptr, "https://www.x.org", QT_TRANSLATE_NOOP("AboutDlg", "Hot keys and idle time") },
    { "freedesktop.org", nullptr, "https://www.freedesktop.org",
        QT_TRANSLATE_NOOP("AboutDlg", "Desktop standards: folders, notifications, logind") },
    { "The XMPP Standards Foundation", nullptr, "https://xmpp.org",
        QT_TRANSLATE_NOOP("AboutDlg", "The protocols Kivora speaks") },
    { "Debian", nullptr, "https://www.debian.org", QT_TRANSLATE_NOOP("AboutDlg", "Build and test platform") },
    { "CMake and Ninja", nullptr, "https://cmake.org", QT_TRANSLATE_NOOP("AboutDlg", "Build system") },
    { "ccache", nullptr, "https://ccache.dev", QT_TRANSLATE_NOOP("AboutDlg", "Faster rebuilds") },
    { "Everyone who reports bugs", nullptr, nullptr, QT_TRANSLATE_NOOP("AboutDlg", "Testing and feedback") },
};

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// The array is taken by reference, so the compiler supplies its length and a new row needs no
// count. Roles are merely marked for translation in the tables; the lookup happens here, in the
// same AboutDlg context they were marked with. The tables have no XMPP address, hence the empty
// third argument.
template<std::size_t N> QString creditsText(const Credit (&credits)[N])
{
    QString all;
    for (const Credit &credit : credits) {
        all += AboutDlg::creditEntry(
            text(credit.name), text(credit.email), QString(), text(credit.www), AboutDlg::tr(credit.role));
    }
    return all;
}

// Returns an empty string when the resource cannot be opened, and also when it is empty; the
// constructor shows its notice in both cases.
QString licenceText()
{
    QFile file(QStringLiteral(":/COPYING"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    QString licence;
    QString line;
    // Reading by line strips either kind of line ending, so the result has plain newlines
    // throughout, including one after the last line.
    while (stream.readLineInto(&line))
        licence += line + QLatin1Char('\n');
    return licence;
}

} // namespace

AboutDlg::AboutDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AboutDlg)
{
    // Closing deletes the dialog, so it must be created with new, and a plain pointer to it is
    // dead after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    const KivIcon *logo = IconsetFactory::iconPtr(QStringLiteral("kiv/kivora_logo"));
    // Tries a second icon when the first is not found; with neither, the window icon is left
    // alone.
    if (!logo)
        logo = IconsetFactory::iconPtr(QStringLiteral("kiv/logo_128"));
    if (logo)
        setWindowIcon(logo->icon());
    setModal(false);

    ui->lb_about->setText(QStringLiteral("<html><head/><body><p>")
        + tr("A desktop XMPP client for several accounts at once.") + QStringLiteral("<br/><br/>")
        + tr("Copyright &copy; 2025&ndash;2026 the Kivora team") + QStringLiteral("<br/>")
        + tr("Free software under the GNU General Public License, version 3 or any later version.")
        + QStringLiteral("<br/></p></body></html>"));
    // Both values go into one arg() call, so a percent sign in the name is not taken for a
    // placeholder. The name is escaped because the label gets HTML.
    ui->lb_name->setText(QStringLiteral("<h3><b>%1 v%2</b></h3>")
                             .arg(ProgramInfo::programName().toHtmlEscaped(), ProgramInfo::programVersion()));
    const QString licence = licenceText();
    // The project has no web site or room of its own yet: no link leads nowhere.
    ui->uRLLabel1->hide();
    ui->uRLLabel2->hide();
    if (licence.isEmpty()) {
        // Built from sources that carry no COPYING file: the tab says so instead of
        // standing empty.
        ui->te_license->setPlainText(tr("The licence of Kivora is the text of the file COPYING in its source code. "
                                        "This copy was built from source code without that file, so it carries no "
                                        "licence text."));
    } else {
        ui->te_license->setText(licence);
    }

    // translate() returns its source text when it finds no translation, so equality means that
    // none is loaded for this key, and the tab is dropped. The index is the tab's position in the
    // form: reordering the tabs there requires a change here.
    if (QCoreApplication::translate("@default", "language_name") == QLatin1String("language_name"))
        ui->tw_tabs->removeTab(3);

    ui->te_authors->setText(authorsText());
    ui->te_thanks->setText(thanksText());
    // This works even after the tab was removed, because removeTab() does not delete the page
    // widget.
    ui->te_translation->appendText(
        tr("I. M. Anonymous<br>\n&nbsp;&nbsp;Put your name, web, XMPP and e-mail links here<br>\n"
           "&nbsp;&nbsp;Translator<br>\n<br>\n"
           "Want to see Kivora in your language? Translations are welcome."));
}

AboutDlg::~AboutDlg()
{
    // Frees just the structure of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

// Builds one entry as HTML, leaving out the lines of empty details. A name and a role alone give
// the name, the indented role and a blank line that sets off the next entry. The values are
// inserted as they are, so plain text must be escaped by the caller.
QString AboutDlg::creditEntry(
    const QString &name, const QString &email, const QString &xmpp, const QString &www, const QString &role)
{
    const QString indent = QStringLiteral("&nbsp;&nbsp;");
    const QString end = QStringLiteral("<br>\n");
    auto link = [](const QString &target, const QString &shown) {
        // Both parts are filled in by a single arg() call; with two calls, an encoded %20 in the
        // target could be mistaken for a placeholder.
        return QStringLiteral("<a href=\"%1\">%2</a>").arg(target, shown);
    };
    QString entry = name + end;
    if (!email.isEmpty())
        entry += indent + QStringLiteral("E-mail: ") + link(QStringLiteral("mailto:") + email, email) + end;
    if (!xmpp.isEmpty())
        entry += indent + QStringLiteral("XMPP: ") + link(QStringLiteral("xmpp:") + xmpp, xmpp) + end;
    if (!www.isEmpty())
        entry += indent + QStringLiteral("WWW: ") + link(www, www) + end;
    if (!role.isEmpty())
        entry += indent + role + end;
    return entry + end;
}

QString AboutDlg::authorsText() const
{
    return creditsText(authors);
}

QString AboutDlg::thanksText() const
{
    QString all = creditsText(thanks);
    // Providers are asked each time the text is built, and those without a credit get no entry.
    for (QCA::Provider *provider : QCA::providers()) {
        const QString credit = provider->credit();
        if (credit.isEmpty())
            continue;
        // A provider's credit is plain text.
        all += creditEntry(
            tr("Security plugin: %1").arg(provider->name()), QString(), QString(), QString(), credit.toHtmlEscaped());
    }
    return all;
}

/*
 * Connects the program's hosts to the two parts that do the work: the messaging object, which
 * lives as long as the plug-in, and the settings page, created on request. Each attach call passes
 * its host on to messaging and keeps the pointer if the page needs it too. A page gets the hosts
 * known at its creation and isn't told of later ones, so they have to be attached before
 * optionsWidget runs. Stanzas in both directions go straight to messaging, whose answer is
 * returned unchanged.
 */
#include "sigilbox.h"

#include "openpgpmessaging.h"
#include "options.h"

#include <QtCore/QDir>

using namespace SigilboxNamespace;

Sigilbox::Sigilbox(QObject *parent)
    : QObject(parent)
    , messaging_(new OpenPgpMessaging)
{
}

Sigilbox::~Sigilbox()
{
    // Messaging was created without a parent, so no QObject tree deletes it.
    delete messaging_;
}

QString Sigilbox::displayName() const
{
    return QStringLiteral("OpenPGP");
}

QWidget *Sigilbox::optionsWidget()
{
    // The page takes the GnuPG host in its constructor and has no setter for it, unlike the other
    // three.
    auto *options = new Options(gnuPg);
    page = options;
    options->attachOptionHost(optionHost);
    options->attachAccountInfoHost(accountInfo);
    options->attachAccountControlHost(accountControl);
    // Restoring comes after the attach calls, so that the page has its hosts by then.
    options->restoreOptions();
    connect(options, &QObject::destroyed, this, &Sigilbox::optionsDestroyed);
    return options;
}

void Sigilbox::optionsDestroyed(QObject *)
{
    page = nullptr;
}

void Sigilbox::saveOptionsPage()
{
    // The widget can be destroyed before the program asks to save; then there is nothing left to
    // read and the call does nothing.
    if (page)
        page->saveOptions();
}

QString Sigilbox::agentConfigPath() const
{
    // An empty path, whether not yet answered or answered as empty, leads to the fallback.
    if (!agentConfig.isEmpty())
        return agentConfig;
    // Before the host told: GnuPG's usual place.
    const QString home = qEnvironmentVariable("GNUPGHOME");
    // With GNUPGHOME set to /srv/gpg this gives /srv/gpg/gpg-agent.conf; unset or empty, it gives
    // .gnupg/gpg-agent.conf under the home directory.
    return (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.gnupg") : home) + QStringLiteral("/gpg-agent.conf");
}

QString Sigilbox::aboutText() const
{
    QString text;
    text
        += tr("OpenPGP is the most widely used encryption standard. It is extremely simple in usage:<br/>* Generate a "
              "key pair (public key + secret key) or choose existing one and set it in program settings.<br/>* Protect "
              "your secret key with a strong password and never give it to anyone.<br/>* Share your public key with "
              "buddies and get their public keys using any communication channel which you trust (xmpp, email, PGP "
              "keys server).<br/>* Enable PGP encryption in chat with you buddy and have fun the protected "
              "conversation.")
        + QStringLiteral("<br/><br/>");
    text += tr("OpenPGP features:<br/>* Offline messages.<br/>* File transfer. (Not supported by plugin yet.)")
        + QStringLiteral("<br/><br/>");
    text += tr("OpenPGP limitations:<br/>* No support of message copies to multiple devices.<br/>* No support of "
               "multi-user chats.")
        + QStringLiteral("<br/><br/>");
    text += tr("In comparison with OTR and OMEMO, OpenPGP allows one to keep encrypted messages history on server side "
               "but lucks support of forward secrecy (they are mutually exclusive).")
        + QStringLiteral("<br/><br/>");
    text
        += tr("Embedded Keys Manager can do only basic operations like creating, removing, exporting and importing PGP "
              "keys. This should be enough to most of users needs. For more complicated cases use special software.")
        + QStringLiteral("<br/><br/>");
    text += tr("Sigilbox uses standard command-line tool GnuPG, so attentively check that you properly installed and "
               "configured gpg and gpg-agent. For example, in your system:")
        + QStringLiteral("<br/>");
    text += tr("1) Download and install \"%1\" from official website:")
                .arg(QStringLiteral("Simple installer for the current GnuPG"))
        + QStringLiteral(" ");
    const QString link = QStringLiteral("https://gnupg.org/download/#binary");
    // A single arg call fills both places of %1, the target and the visible text.
    text += QStringLiteral("<a href=\"%1\">%1</a>").arg(link) + QStringLiteral("<br/>");
    // The text is HTML, so a path containing & or < has to be escaped to appear as it is. The path
    // is looked up on each call and follows the host's answer once it has come.
    text += tr("2) Edit configuration file %1 if necessary.")
                .arg(QDir::toNativeSeparators(agentConfigPath()).toHtmlEscaped());
    return text;
}

bool Sigilbox::filterIncoming(int account, const QDomElement &stanza)
{
    return messaging_->processIncoming(account, stanza);
}

bool Sigilbox::filterOutgoing(int account, QDomElement &stanza)
{
    return messaging_->processOutgoing(account, stanza);
}

void Sigilbox::attachAccountControlHost(KivAccountControllingHost *host)
{
    accountControl = host;
    messaging_->attachAccountControlHost(host);
}

void Sigilbox::attachOptionHost(OptionAccessingHost *host)
{
    optionHost = host;
    messaging_->attachOptionHost(host);
}

void Sigilbox::attachStanzaHost(StanzaSendingHost *host)
{
    // Not kept here, since the settings page has no use for it; the same goes for the contact
    // host.
    messaging_->attachStanzaHost(host);
}

void Sigilbox::attachAccountInfoHost(AccountInfoAccessingHost *host)
{
    accountInfo = host;
    messaging_->attachAccountInfoHost(host);
}

void Sigilbox::attachContactInfoHost(ContactInfoAccessingHost *host)
{
    messaging_->attachContactInfoHost(host);
}

void Sigilbox::attachGnuPgHost(GnuPgAccessingHost *host)
{
    gnuPg = host;
    messaging_->attachGnuPgHost(host);
    // The path comes through a callback that stores it in agentConfig; until it runs,
    // agentConfigPath uses its fallback. A null host is still passed to messaging, but isn't asked
    // for a path.
    if (host)
        host->gnuPgAgentConfigPath(this, [this](const QString &path) { agentConfig = path; });
}

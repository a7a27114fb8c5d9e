/*
 * Connects the chat program's plug-in interface to the OMEMO engine. The host first attaches its
 * service objects, then enable() builds the crypto backend and the engine, and disable() takes
 * them down again. While enabled, incoming stanzas pass through filterIncoming for key bundles,
 * device lists and room presences, and message bodies pass through decryptElement and
 * encryptElement. Decrypted aesgcm links go on to the link handler, whose finished files return
 * through showFileLink as message events. The m_enabled flag guards these entry points, because
 * the engine pointer is null while the plug-in is off.
 */
#include "tessel.h"

#include "aesgcmlinks.h"
#include "configwidget.h"
#include "crypto.h"
#include "omemo.h"
#include "omemowire.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtNetwork/QNetworkProxy>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace kivomemo {

namespace {

// The proxy the host chose for the plug-in, for its HTTP requests; a type HTTP cannot
// use (an XMPP polling gateway) means none.
QNetworkProxy httpProxy(const PluginProxySettings &settings)
{
    // An unrecognised type returns this NoProxy value before host, port or login are copied, so
    // settings meant for another kind of connection don't leak into HTTP requests.
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (settings.type == QLatin1String("http"))
        proxy.setType(QNetworkProxy::HttpProxy);
    else if (settings.type == QLatin1String("socks"))
        proxy.setType(QNetworkProxy::Socks5Proxy);
    else
        return proxy;
    proxy.setHostName(settings.host);
    // The cast keeps the low 16 bits only, so the configured port has to lie between 0 and 65535.
    proxy.setPort(quint16(settings.port));
    proxy.setUser(settings.user);
    proxy.setPassword(settings.password);
    return proxy;
}

// The position is the contract: loadPolicy reads by index and savePluginOptions pairs each name
// with the flag at the same index. A new option needs an entry here, a matching read, a matching
// flag and a higher loop bound.
const char *const PolicyOptions[] = { "always-enabled", "enabled-by-default", "trust-new-own-devices",
    "trust-new-contact-devices", "group-chat-history" };

// Cuts at the first slash: "room@host/nick" gives "room@host". An address without a slash comes
// back whole, and an empty one stays empty.
QString bareOf(const QString &jid)
{
    return jid.section(QLatin1Char('/'), 0, 0);
}

} // namespace

// The link handler is a child object that lives as long as the plug-in, across enable and disable.
// Only its crypto backend comes and goes, so these connections are made once.
Tessel::Tessel(QObject *parent)
    : QObject(parent)
    , m_fileLinks(new AesgcmLinks(this))
{
    connect(m_fileLinks, &AesgcmLinks::fileReady, this, &Tessel::showFileLink);
    connect(m_fileLinks, &AesgcmLinks::fileFailed, this, [this](int account, const QString &from, const QString &text) {
        // A failure may arrive after the plug-in was switched off, hence the check. The text is
        // escaped because it is shown as HTML and could otherwise bring in markup.
        if (m_enabled && m_accountController)
            m_accountController->showSystemHtml(account, from, QStringLiteral("[OMEMO] ") + text.toHtmlEscaped());
    });
}

Tessel::~Tessel()
{
    // Runs while the child link handler still exists, since QObject deletes children only after
    // this body. An enabled plug-in also calls the application info host here, so that host must
    // outlive it.
    disable();
}

QString Tessel::displayName() const
{
    return QStringLiteral("OMEMO");
}

QWidget *Tessel::optionsWidget()
{
    if (!m_enabled)
        return nullptr;
    // The page works on the engine it is given, so it is tied to it: when the engine is destroyed,
    // the page is scheduled for deletion too.
    auto *page = new ConfigWidget(m_omemo, m_accountInfo);
    connect(this, &Tessel::applyPluginSettings, page, &ConfigWidget::applySettings);
    connect(m_omemo, &QObject::destroyed, page, &QObject::deleteLater);
    return page;
}

bool Tessel::enable()
{
    // Enabling twice is harmless: the second call keeps the running engine. Every failure below
    // leaves m_enabled false and m_crypto released, so a later call can start afresh.
    if (m_enabled)
        return true;
    if (!m_accountInfo || !m_stanzaSender || !m_accountController || !m_contactInfo || !m_optionHost)
        return false;
    m_crypto = std::make_shared<Crypto>();
    if (!m_crypto->isSupported()) {
        qWarning() << "omemo: crypto backend failed to initialize";
        m_crypto.reset();
        return false;
    }
    // The application info host is not in the check above. Without it the path stays empty and
    // enabling fails here, which is why the later calls on it need no test of their own.
    const QString dataPath = m_applicationInfo ? m_applicationInfo->profileDirectory(1) : QString();
    if (dataPath.isEmpty()) {
        m_crypto.reset();
        return false;
    }
    m_omemo = new OMEMO(dataPath, m_crypto, m_accountInfo, m_stanzaSender, m_accountController, m_contactInfo);
    connect(m_omemo, &OMEMO::saveSettings, this, &Tessel::savePluginOptions);
    // Has to be set before loadPolicy() runs, as that returns at once while the plug-in is off and
    // the engine would keep its initial flags.
    m_enabled = true;
    m_fileLinks->setCrypto(m_crypto);
    m_fileLinks->setDataDirectory(m_applicationInfo->dataDirectory(1));
    // A function rather than a value, so the proxy settings are read anew each time the link
    // handler asks for them.
    m_fileLinks->setProxySource([this] {
        return m_applicationInfo ? httpProxy(m_applicationInfo->proxySettingsFor(displayName())) : QNetworkProxy();
    });
    m_applicationInfo->trustAsProgram(m_fileLinks->network());
    // The slot is named by a string that the compiler does not check, so renaming openClickedLink
    // means changing it here as well.
    m_applicationInfo->registerUrlHandler(QStringLiteral("aesgcm"), m_fileLinks, "openClickedLink");
    // The stored policy holds from the first message on, not from the next option change.
    loadPolicy();
    // Whom the user turns to may learn of the account; the engine's end ends the watch.
    m_accountController->watchChatOpenedByUser(
        m_omemo, [this](int account, const QString &jid) { chatOpenedByUser(account, jid); });
    return true;
}

bool Tessel::disable()
{
    if (m_enabled) {
        // The flag falls and m_omemo is cleared before retire(), so a call that comes back into
        // the plug-in meanwhile stops at its m_enabled test instead of reaching an engine that is
        // shutting down.
        m_enabled = false;
        m_applicationInfo->unregisterUrlHandler(QStringLiteral("aesgcm"));
        m_fileLinks->setCrypto(nullptr);
        OMEMO *engine = m_omemo;
        m_omemo = nullptr;
        engine->retire();
        m_crypto.reset();
    }
    return true;
}

void Tessel::saveOptionsPage()
{
    if (m_enabled)
        emit applyPluginSettings();
}

void Tessel::loadOptionsPage() { }

QStringList Tessel::extraFeatures()
{
    if (!m_enabled)
        return {};
    // The "+notify" suffix on a node name is how an XMPP client advertises that it wants that
    // node's changes pushed to it. While disabled the list is empty, so no such interest is
    // announced.
    return { OMEMO::deviceListNodeName() + QStringLiteral("+notify") };
}

// The translated pieces are joined as HTML without escaping, so a translation must keep its markup
// well formed.
QString Tessel::aboutText() const
{
    QString text = tr("OMEMO is an end-to-end encryption protocol built on the Double Ratchet scheme that gives "
                      "multi-end to multi-end encryption and keeps messages synchronised securely across several "
                      "clients, even offline ones.")
        + QStringLiteral("<br/><br/>");
    text += tr("In comparison with OTR, OMEMO offers multi-user encrypted chat, safe synchronisation of messages "
               "between a user's devices, queueing of offline messages, forward secrecy and file transfer.")
        + QStringLiteral("<br/><br/>");
    text += tr("OMEMO provides the following guarantees:") + QStringLiteral("<dl>");
    const QList<QPair<QString, QString>> guarantees = {
        { tr("Confidentiality"), tr("Nobody else than the sender and the receiver can read the message.") },
        { tr("Perfect forward secrecy"),
            tr("Compromised key material does not compromise earlier or later message exchanges.") },
        { tr("Authentication"), tr("Every peer can authenticate the sender or the receiver of a message.") },
        { tr("Immutability"), tr("Every peer can make sure that no intermediate node changed a message.") },
        { tr("Plausible deniability"), tr("No participant can prove who created a message.") },
        { tr("Asynchronicity"), tr("The protocol works whatever the online status of the participants.") },
    };
    for (const auto &g : guarantees)
        text += QStringLiteral("<dt>") + g.first + QStringLiteral("</dt><dd>") + g.second + QStringLiteral("</dd>");
    text += QStringLiteral("</dl><br/>") + tr("OMEMO is not intended to protect against the following use cases:")
        + QStringLiteral("<dl>");
    for (const QString &item :
        { tr("An attacker with permanent access to your device (temporary access is covered by forward secrecy)."),
            tr("You lost your device and the notification screen shows your messages."),
            tr("Any kind of denial-of-service attack."), tr("etc.") })
        text += QStringLiteral("<dt>* ") + item + QStringLiteral("</dt>");
    text += QStringLiteral("</dl><br/>") + tr("Credits: ") + QStringLiteral("<br/>");
    text += QStringLiteral("* ")
        + tr("The Signal protocol comes from <a "
             "href=\"https://packages.debian.org/source/stable/libomemo-c\">libomemo-c</a>.")
        + QStringLiteral("<br/>");
    text += QStringLiteral("* ") + tr("The OMEMO logo was drawn by the Kivora developers.") + QStringLiteral("<br/>");
    return text;
}

void Tessel::attachOptionHost(OptionAccessingHost *host)
{
    m_optionHost = host;
}

// The option's name is ignored: any change reads the whole policy again.
void Tessel::onOptionChanged(const QString &)
{
    loadPolicy();
}

void Tessel::loadPolicy()
{
    if (!m_enabled || !m_optionHost)
        return;
    // Passes the engine's present value along with the name, so each flag is read against what is
    // in force now.
    const auto read = [this](const char *name, bool current) {
        return m_optionHost->readPluginOption(QString::fromLatin1(name), current).toBool();
    };
    m_omemo->setAlwaysEnabled(read(PolicyOptions[0], m_omemo->isAlwaysEnabled()));
    m_omemo->setEnabledByDefault(read(PolicyOptions[1], m_omemo->isEnabledByDefault()));
    m_omemo->setTrustNewOwnDevices(read(PolicyOptions[2], m_omemo->trustNewOwnDevices()));
    m_omemo->setTrustNewContactDevices(read(PolicyOptions[3], m_omemo->trustNewContactDevices()));
    m_omemo->setKeepGroupChatHistory(read(PolicyOptions[4], m_omemo->keepsGroupChatHistory()));
}

void Tessel::savePluginOptions()
{
    if (!m_enabled || !m_optionHost)
        return;
    // Each write comes back as an option change that reloads all four flags from the
    // options, so the ones not written yet are taken before the first write.
    const bool flags[] = { m_omemo->isAlwaysEnabled(), m_omemo->isEnabledByDefault(), m_omemo->trustNewOwnDevices(),
        m_omemo->trustNewContactDevices(), m_omemo->keepsGroupChatHistory() };
    // The bound must equal the length of both PolicyOptions and flags. If the flags were read
    // inside the loop, writing the first could reload the old stored value of the second before it
    // was saved.
    for (int i = 0; i < 5; ++i)
        m_optionHost->writePluginOption(QString::fromLatin1(PolicyOptions[i]), flags[i]);
}

void Tessel::attachStanzaHost(StanzaSendingHost *host)
{
    // The attach methods keep a plain pointer and take no ownership. This one must be set before
    // enable(), which fails while it is null.
    m_stanzaSender = host;
}

void Tessel::attachEventHost(EventCreatingHost *host)
{
    // enable() does not ask for this host, so showFileLink tests it before use.
    m_eventCreator = host;
}

void Tessel::attachAccountInfoHost(AccountInfoAccessingHost *host)
{
    m_accountInfo = host;
}

void Tessel::attachAppInfoHost(ApplicationInfoAccessingHost *host)
{
    m_applicationInfo = host;
}

void Tessel::attachAccountControlHost(KivAccountControllingHost *host)
{
    m_accountController = host;
}

void Tessel::attachContactInfoHost(ContactInfoAccessingHost *host)
{
    m_contactInfo = host;
}

QString Tessel::ownBareJid(int account) const
{
    // Uses the host without a test; callers check m_enabled first, and enabling requires the host.
    return bareOf(m_accountInfo->accountJid(account));
}

// Returns true as soon as one of the engine's handlers takes the stanza, and the later ones are
// then not tried. Presences are only watched and give false.
bool Tessel::filterIncoming(int account, const QDomElement &stanza)
{
    if (!m_enabled)
        return false;
    const QString own = ownBareJid(account);
    if (m_omemo->processBundle(own, account, stanza))
        return true;
    if (m_omemo->processContactDeviceList(account, stanza)) {
        m_roomsAvailable.clear();
        updateAction(account, stanza.attribute(QStringLiteral("from")));
        return true;
    }
    if (m_omemo->processDeviceList(own, account, stanza)) {
        // An occupant's devices may have gone: the rooms are walked again.
        m_roomsAvailable.clear();
        updateAction(account, stanza.attribute(QStringLiteral("from")));
        return true;
    }
    if (stanza.tagName() == QLatin1String("presence")) {
        for (QDomElement x = stanza.firstChildElement(QStringLiteral("x")); !x.isNull();
             x = x.nextSiblingElement(QStringLiteral("x"))) {
            // Both forms are tested because a DOM built without namespace processing has an empty
            // namespaceURI() and carries the namespace as a plain xmlns attribute.
            if (x.namespaceURI() == QLatin1String("http://jabber.org/protocol/muc#user")
                || x.attribute(QStringLiteral("xmlns")) == QLatin1String("http://jabber.org/protocol/muc#user")) {
                // After the host has taken the occupant in, so the room test sees it; once for
                // all the presences of a turn, as a join brings one per occupant.
                const QString from = stanza.attribute(QStringLiteral("from"));
                const QPair<int, QString> room(account, bareOf(from));
                // An empty map means no update is queued yet. If 30 occupants' presences arrive in
                // one turn, the first queues the call and the other 29 only add to the map. The
                // update must therefore empty the map, or no further call would be queued.
                if (m_roomsToUpdate.isEmpty())
                    QMetaObject::invokeMethod(this, &Tessel::updateRoomActions, Qt::QueuedConnection);
                RoomChange &change = m_roomsToUpdate[room];
                // In XMPP a presence without a type means available, so only that occupant needs a
                // look. With a type, such as unavailable, someone may have left, and the whole
                // room is walked.
                if (stanza.attribute(QStringLiteral("type")).isEmpty())
                    change.arrived.append(from);
                else
                    change.walkAll = true;
                break;
            }
        }
    }
    return false;
}

// Of the messages, only the device lists' notifications are for the filter; encrypted
// ones come to decryptElement.
QStringList Tessel::filteredMessageNamespaces() const
{
    return { QStringLiteral("http://jabber.org/protocol/pubsub#event") };
}

// Uses the stanza only as a trigger and returns false on every path. A presence with any
// attribute, such as one directed to a room, does not cause a request.
bool Tessel::filterOutgoing(int account, QDomElement &stanza)
{
    if (!m_enabled)
        return false;
    // The attribute-less presence is the account's broadcast one, sent after each login.
    if (stanza.nodeName() == QLatin1String("presence") && stanza.attributes().isEmpty())
        m_omemo->requestDeviceList(account, m_accountInfo->accountJid(account));
    return false;
}

bool Tessel::decryptElement(int account, QDomElement &message)
{
    if (!m_enabled)
        return false;
    // A carbon copy is read by the message it carries: its sender, device and partner.
    const wire::CarbonCopy carbon = wire::carbonCopy(message);
    // QDomElement copies share their node, so changes that decryption makes to this element are
    // visible through inner afterwards.
    const QDomElement inner = carbon.message.isNull() ? message : carbon.message;
    const QString from = inner.attribute(QStringLiteral("from"));
    // Read before decryption, which may alter the element. A missing encrypted or header element
    // yields an empty attribute and so device 0, which is treated as untrusted below.
    const uint32_t senderDevice = inner.firstChildElement(QStringLiteral("encrypted"))
                                      .firstChildElement(QStringLiteral("header"))
                                      .attribute(QStringLiteral("sid"))
                                      .toUInt();
    if (!m_omemo->decryptMessage(account, message))
        return false;
    // The plug-in may have been switched off while a question was open.
    if (message.isNull() || !m_enabled)
        return true;
    const QString sender = bareOf(m_contactInfo->occupantJid(account, from));
    // What another of the user's devices sent encrypted keeps the chat with its addressee encrypted.
    const QString peer = carbon.sent ? inner.attribute(QStringLiteral("to")) : from;
    if (inner.attribute(QStringLiteral("type")) != QLatin1String("groupchat")
        && m_omemo->isPrivateChat(account, peer)) {
        // A private chat follows its own messages, not the chat with the occupant's address.
        if (!m_omemo->isEnabledForPrivateChat(account, peer)) {
            // Set only when not yet enabled, so the action is refreshed on a change and not for
            // every message.
            m_omemo->setEnabledForPrivateChat(account, peer, true);
            updateAction(account, peer);
        }
    } else {
        const QString partner = carbon.sent ? bareOf(m_contactInfo->occupantJid(account, peer)) : sender;
        // An empty partner, as when no real address is known for an occupant, switches nothing on.
        if (!partner.isEmpty() && !m_omemo->isEnabledForUser(account, partner)) {
            m_omemo->setEnabledForUser(account, partner, true);
            updateAction(account, partner);
        }
    }
    if (carbon.message.isNull() && message.attribute(QStringLiteral("type")) == QLatin1String("groupchat")) {
        const QString room = from.section(QLatin1Char('/'), 0, 0);
        // Takes everything after the first slash, so a nick that contains one stays whole:
        // "room@host/a/b" gives "a/b".
        const QString nick = from.section(QLatin1Char('/'), 1);
        const QDomElement body = message.firstChildElement(QStringLiteral("body"));
        // The user's own messages are left out here because encryptElement records them on
        // sending; the room's echo would enter them twice.
        if (nick != m_contactInfo->ownRoomNick(account, room) && !body.isNull())
            writeGroupHistory(account, room, nick, body.text(),
                message.firstChildElement(QStringLiteral("x")).attribute(QStringLiteral("stamp")));
    }
    // With no window to carry the notice, an untrusted device's text comes with a marker.
    const QString untrusted = QCoreApplication::translate("kivomemo::OMEMO", "[UNTRUSTED]: ");
    const QString text = inner.firstChildElement(QStringLiteral("body")).text();
    const QString marker = text.startsWith(untrusted) ? untrusted : QString();
    if (text.mid(marker.size()).startsWith(QLatin1String("aesgcm://"))) {
        // Only a device the user trusts may make the program fetch at once; others wait for a click.
        const auto signal = m_omemo->getSignal(account);
        // Trust needs a Signal state for the account, a device number other than 0 and a trust
        // decision for exactly this sender and device.
        const bool trusted = signal && senderDevice != 0 && signal->isTrusted(sender, senderDevice);
        m_fileLinks->open(account, message, trusted, marker);
    }
    return true;
}

void Tessel::showFileLink(int account, const QString &xml)
{
    if (!m_enabled || !m_eventCreator)
        return;
    QDomDocument doc;
    // Parsed with namespace processing on. Text that is not well-formed XML is dropped without an
    // event.
    if (!doc.setContent(xml, true))
        return;
    m_eventCreator->raiseMessageEvent(account, doc.firstChild().toElement());
}

bool Tessel::encryptElement(int account, QDomElement &message)
{
    if (!m_enabled)
        return false;
    // A message without a body has nothing to encrypt, and one that already holds an encrypted
    // element must not be encrypted a second time.
    if (message.firstChildElement(QStringLiteral("body")).isNull()
        || !message.firstChildElement(QStringLiteral("encrypted")).isNull())
        return false;
    if (message.attribute(QStringLiteral("type")) == QLatin1String("groupchat")) {
        const QString room = message.attribute(QStringLiteral("to"));
        // Without a known nick in the room, the history entry is filed under the account's own
        // address.
        QString nick = m_contactInfo->ownRoomNick(account, room);
        if (nick.isEmpty())
            nick = m_accountInfo->accountJid(account);
        // Written before encryptMessage runs, while the body is still the plain text, and only for
        // rooms where encryption is on.
        if (m_omemo->isEnabledForUser(account, room))
            writeGroupHistory(account, room, nick, message.firstChildElement(QStringLiteral("body")).text(),
                message.firstChildElement(QStringLiteral("x")).attribute(QStringLiteral("stamp")));
    }
    return m_omemo->encryptMessage(m_accountInfo->accountJid(account), account, message, true);
}

QList<QVariantHash> Tessel::chatToolbarButtons()
{
    return {};
}

QList<QVariantHash> Tessel::roomToolbarButtons()
{
    return {};
}

} // namespace kivomemo

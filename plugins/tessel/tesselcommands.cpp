#include "tessel.h"

#include "crypto.h"
#include "omemo.h"

#include "interfaces/servicehosts.h"

#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>

// The command entry other plug-ins reach through the host's plug-in lookup.

namespace kivomemo {

namespace {

constexpr int FileIvLength = 12;
constexpr int FileKeyLength = 32;
constexpr int FileTagLength = 16;

} // namespace

bool Tessel::runCommand(int account, const QVariantHash &args, QVariantHash *result)
{
    if (!m_enabled || !result)
        return false;

    if (args.contains(QStringLiteral("is_enabled_for"))) {
        const QString asked = args.value(QStringLiteral("is_enabled_for")).toString();
        // A private chat with an occupant answers for itself.
        if (m_omemo->isPrivateChat(account, asked))
            return m_omemo->isEnabledForPrivateChat(account, asked);
        const QString jid = m_contactInfo->occupantJid(account, asked);
        return m_omemo->isEnabledForUser(account, jid.section(QLatin1Char('/'), 0, 0));
    }

    if (args.contains(QStringLiteral("encrypt_data"))) {
        const QByteArray plain = args.value(QStringLiteral("encrypt_data")).toByteArray();
        const QByteArray iv = m_crypto->randomBytes(FileIvLength);
        const QByteArray key = m_crypto->randomBytes(FileKeyLength);
        // A random source that keeps failing must not give a known key.
        if (iv.size() != FileIvLength || key.size() != FileKeyLength)
            return false;
        const auto sealed = m_crypto->aesGcm(CipherDirection::Encrypt, iv, key, plain, QByteArray(FileTagLength, '\0'));
        if (sealed.second.size() != FileTagLength || (sealed.first.isNull() && !plain.isEmpty()))
            return false;
        result->insert(QStringLiteral("data"), QByteArray(sealed.first + sealed.second));
        result->insert(QStringLiteral("anchor"), QByteArray(iv + key));
        return true;
    }

    if (args.contains(QStringLiteral("encrypt_message"))) {
        QDomDocument doc;
        // The parser keeps what it read before an error: a cut stanza must not go out.
        if (!doc.setContent(args.value(QStringLiteral("encrypt_message")).toString(), false))
            return false;
        QDomElement message = doc.firstChild().toElement();
        if (!encryptElement(account, message))
            return false;
        if (!message.isNull()) {
            QString xml;
            QTextStream stream(&xml);
            message.save(stream, -1);
            result->insert(QStringLiteral("message"), xml);
        }
        return true;
    }
    return false;
}

} // namespace kivomemo

#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace XMPP {
class AdvancedConnector;
class ClientStream;
class QCATLSHandler;
} // namespace XMPP

// What an account (or any short session of its own) makes of a failed connection: the
// text the user sees, and whether it tries again, asks for the password or tells the user.
class ConnectionError {
public:
    // What the failed stream, its connector and its TLS handler report.
    struct Facts {
        // The stream's error; -1 for a closed connection, -10 for an attempt that ended
        // without a word.
        int code = -1;
        bool hasStream = false;
        int condition = -1;
        QString streamText;
        // The server's error texts by language ("" for a text without one).
        QHash<QString, QString> streamLangTexts;
        // The language whose error text is shown beside the plain one.
        QString language;
        // The stream ended before a session was up: a refusal of what the client sent
        // would only come again on the next attempt.
        bool negotiating = false;
        // 5 (socket error) without a connector.
        int connectorError = 5;
        // -1 without a TLS handler.
        int tlsError = -1;
        // What never reaches the user even when the server repeats it back: the password,
        // salted passwords, tokens.
        QStringList secrets;
    };

    // The facts of an error as the connection objects report them; any of them may be gone.
    static Facts factsOf(int code, const XMPP::AdvancedConnector *connector, const XMPP::ClientStream *stream,
        const XMPP::QCATLSHandler *handler);
    static ConnectionError describe(const Facts &facts);

    // The language a stream asks the server to speak, from the interface language ("de-AT");
    // empty when it names none (the C locale).
    static QString preferredLanguage();
    // The text of the language wanted out of texts by language: the exact one, else one of
    // the same primary language, else the one without a language (the stream's own).
    static QString textForLanguage(const QHash<QString, QString> &texts, const QString &language);
    // What of a password and a stored SCRAM salted password ("key,s=salt,i=count") must
    // never be shown; empty ones give nothing.
    static QStringList secretsOf(const QString &password, const QString &storedSaltedPassword);
    // Text from the server with every secret masked, also inside base64 (a SASL message
    // the server repeats, say).
    static QString redacted(const QString &text, const QStringList &secrets);

    QString text;
    bool reconnect = true;
    bool badPassword = false;
    bool showMessage = true;
};

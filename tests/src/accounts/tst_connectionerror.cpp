/*
 * Feeds hand-made facts about a failed connection to ConnectionError::describe and compares the
 * text and the decisions that come back, with no network or account involved. The cases are
 * tables: a data function lists inputs and expected results, and the function of the same name
 * without the suffix turns one row into facts and checks it. The tables build on each other, from
 * the bare conditions through the opening phase and absent connection objects to the server's own
 * words and the masking of secrets in them. The texts are compared to the letter, down to the line
 * break that ends the first line of some of them.
 */
#include "testregistry.h"

#include "clientstream.h"
#include "connectionerror.h"
#include "describedconnectionerror.h"

#include <QtTest/QTest>

namespace {

using S = XMPP::ClientStream;

// Shared by three tables, so a change of this wording has to be made only once in this file.
const QString noMechanism = QStringLiteral(
    "No appropriate mechanism available for given security settings (e.g. SASL library too weak, or plaintext "
    "authentication not enabled)");

// "lang=text" pairs, the way a server tags its texts.
QHash<QString, QString> byLanguage(const QStringList &pairs)
{
    // Splits at the first equals sign only: "de=Wartung" becomes the key "de", "=maintenance" gets
    // an empty key for an untagged text, and later equals signs, such as the padding of a Base64
    // string, stay in the text. A tag given twice keeps its last text.
    QHash<QString, QString> texts;
    for (const QString &pair : pairs)
        texts.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return texts;
}

} // namespace

// What the user reads of a failed connection, and what the account does next, for every
// error a stream, its connector and its TLS handler can report.
class ConnectionErrorTest : public QObject {
    Q_OBJECT

private slots:
    // With a stream that says nothing beyond its condition.
    void everyErrorHasItsTextAndOutcome_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("condition");
        QTest::addColumn<int>("connectorError");
        QTest::addColumn<int>("tlsError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<bool>("badPassword");
        QTest::addColumn<bool>("showMessage");

        // The trailing arguments are positional, so a row that sets the connector or TLS error
        // must also spell out badPassword and showMessage before it. Rows that leave them out
        // expect no password complaint and a visible message.
        const auto row
            = [](const char *name, int code, int condition, const QString &text, bool reconnect,
                  bool badPassword = false, bool showMessage = true, int connectorError = 5, int tlsError = -1) {
                  QTest::newRow(name) << code << condition << connectorError << tlsError << text << reconnect
                                      << badPassword << showMessage;
              };
        // A condition of -1 marks rows whose code has no condition to go with it.
        row("closed", -1, -1, "Disconnected", true);
        row("parse error", S::ParseError, -1, "XML Parsing Error", true);
        row("protocol error", S::ProtocolError, -1, "XMPP Protocol Error", true);

        const int stream = S::StreamConditionError;
        row("stream: generic", stream, S::StreamOther, "XMPP Stream Error: Generic stream error\n", true);
        // Not retried, because a new login would throw out the one that has just replaced this
        // one, and two clients could go on ousting each other.
        row("stream: conflict", stream, S::StreamConflict,
            "XMPP Stream Error: Conflict (remote login replacing this one)\n", false);
        row("stream: idle", stream, S::StreamConnectionTimeout, "XMPP Stream Error: Timed out from inactivity\n", true);
        row("stream: internal", stream, S::StreamInternalServerError, "XMPP Stream Error: Internal server error\n",
            true);
        row("stream: invalid from", stream, S::StreamInvalidFrom, "XMPP Stream Error: Invalid From\n", true);
        row("stream: invalid xml", stream, S::StreamInvalidXml, "XMPP Stream Error: Invalid XML\n", true);
        row("stream: policy", stream, S::StreamPolicyViolation, "XMPP Stream Error: Policy violation\n", false);
        row("stream: resources", stream, S::StreamResourceConstraint, "XMPP Stream Error: Server out of resources\n",
            false);
        row("stream: shutdown", stream, S::StreamSystemShutdown, "XMPP Stream Error: Server is shutting down\n", true);
        row("stream: reset", stream, S::StreamReset, "XMPP Stream Error: Stream reset (security implications)\n", true);
        // A condition outside the known ones leaves the reason blank but keeps the prefix and the
        // line break, and the account still tries again.
        row("stream: unknown condition", stream, 10, "XMPP Stream Error: \n", true);

        const int connection = S::ConnectionError;
        // These rows differ in the connector error alone, the last argument. Their texts end
        // without a line break, unlike those of the stream, negotiation and authentication errors.
        row("connection: refused", connection, -1, "Connection Error: Unable to connect to server", true, false, true,
            0);
        row("connection: no host", connection, -1, "Connection Error: Host not found", true, false, true, 1);
        row("connection: proxy", connection, -1, "Connection Error: Error connecting to proxy", true, false, true, 2);
        row("connection: proxy talk", connection, -1, "Connection Error: Error during proxy negotiation", true, false,
            true, 3);
        // The one connector error that ends the retries: the same proxy login would be turned down
        // again.
        row("connection: proxy login", connection, -1, "Connection Error: Proxy authentication failed", false, false,
            true, 4);
        row("connection: socket", connection, -1, "Connection Error: Socket/stream error", true, false, true, 5);
        row("connection: unknown", connection, -1, "Connection Error: ", true, false, true, 6);

        const int negotiation = S::NegotiationError;
        row("negotiation: host gone", negotiation, S::NegotiationHostGone,
            "Stream Negotiation Error: Host no longer hosted\n", false);
        row("negotiation: host unknown", negotiation, S::NegotiationHostUnknown,
            "Stream Negotiation Error: Host unknown\n", false);
        // The only negotiation error that is retried. An unknown negotiation condition ends the
        // attempts, whereas an unknown stream condition does not.
        row("negotiation: remote failed", negotiation, S::NegotiationRemoteConnectionFailed,
            "Stream Negotiation Error: A required remote connection failed\n", true);
        // The host to go to is taken from the stream's text, which is not set here, so nothing
        // follows the colon.
        row("negotiation: other host", negotiation, S::NegotiationSeeOtherHost,
            "Stream Negotiation Error: See other host: \n", false);
        row("negotiation: version", negotiation, S::NegotiationUnsupportedVersion,
            "Stream Negotiation Error: Server does not support proper XMPP version\n", false);
        row("negotiation: unknown", negotiation, 5, "Stream Negotiation Error: \n", false);

        row("tls: refused", S::TlsError, S::TlsStartRefused, "Server rejected STARTTLS", false);
        // TlsFailed alone doesn't settle the text: the TLS handler's error decides, with 4 read as
        // a failed handshake and 2 as a layer that broke.
        row("tls: handshake", S::TlsError, S::TlsFailed, "TLS handshake error", false, false, true, 5, 4);
        row("tls: broken", S::TlsError, S::TlsFailed, "Broken security layer (TLS)", false, false, true, 5, 2);
        // An unknown TLS condition yields an empty text, though the row still expects the message
        // to be shown and the retries to end.
        row("tls: unknown", S::TlsError, 2, "", false);

        const int auth = S::AuthError;
        row("auth: generic", auth, S::AuthGeneric, "Authentication error: Unable to login\n", false);
        // The only row of the table that expects no message.
        row("auth: aborted", auth, S::AuthAborted, "Authentication error: Authentication aborted\n", false, false,
            false);
        row("auth: disabled", auth, S::AuthAccountDisabled, "Authentication error: Account disabled\n", false);
        row("auth: expired", auth, S::AuthCredentialsExpired, "Authentication error: Credentials expired\n", false);
        row("auth: encryption", auth, S::AuthEncryptionRequired,
            "Authentication error: Encryption required for chosen SASL mechanism\n", false);
        row("auth: authzid", auth, S::AuthInvalidAuthzid, "Authentication error: Invalid account information\n", false);
        row("auth: mechanism", auth, S::AuthInvalidMechanism, "Authentication error: Invalid SASL mechanism\n", false);
        row("auth: malformed", auth, S::AuthMalformedRequest, "Authentication error: Malformed request\n", false);
        row("auth: too weak", auth, S::AuthMechanismTooWeak,
            "Authentication error: SASL mechanism too weak for this account\n", false);
        // The only row that expects the password to be reported as wrong; the other authentication
        // errors must not set off a question for a new one.
        row("auth: password", auth, S::AuthNotAuthorized, "Authentication error: Wrong Password\n", false, true);
        // Not retried either, whatever its name suggests: none of the authentication rows
        // reconnects.
        row("auth: temporary", auth, S::AuthTemporaryFailure, "Authentication error: Temporary auth failure\n", false);
        row("auth: no mechanism", auth, S::AuthNoMechanism, "Authentication error: " + noMechanism + "\n", false);
        row("auth: mutual", auth, S::AuthMutualFailed, "Authentication error: Server failed mutual authentication\n",
            false);
        row("auth: unknown", auth, 13, "Authentication error: \n", false);

        row("sasl layer", S::SecurityLayerError, -1, "Broken security layer (SASL)", false);
        row("resume refused", S::ResumeError, -1, "Server refused to resume the session (SM)", true);
        // Codes that describe doesn't know, negative or positive, fall through to the text "None"
        // and leave the retries on.
        row("attempt timed out", -10, -1, "None", true);
        row("unknown code", 42, -1, "None", true);
    }

    void everyErrorHasItsTextAndOutcome()
    {
        // Fetches just the columns that make up the facts. The expected text and the three flags
        // are left to compareDescribedError, which is handed nothing but these facts, so the
        // column names count beyond this file.
        QFETCH(int, code);
        QFETCH(int, condition);
        QFETCH(int, connectorError);
        QFETCH(int, tlsError);
        ConnectionError::Facts facts;
        facts.code = code;
        facts.hasStream = true;
        facts.condition = condition;
        facts.connectorError = connectorError;
        facts.tlsError = tlsError;
        compareDescribedError(facts);
    }

    // A refusal of the stream the client opens comes again on every attempt; once a
    // session is up it is a fault of the moment, and the next login may well pass.
    void refusalWhileNegotiatingEndsTheRetries_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<bool>("negotiating");
        QTest::addColumn<bool>("reconnect");
        // The enum values are cast because QTest checks the type of each value against its column,
        // and an enum is not an int there.
        QTest::newRow("invalid XML at the opening") << int(S::StreamInvalidXml) << true << false;
        QTest::newRow("invalid XML in a session") << int(S::StreamInvalidXml) << false << true;
        QTest::newRow("invalid from at the opening") << int(S::StreamInvalidFrom) << true << false;
        QTest::newRow("invalid from in a session") << int(S::StreamInvalidFrom) << false << true;
        // From here on the opening phase changes nothing: faults of the server are retried in it
        // as they are in a session, and a conflict is not retried in either.
        QTest::newRow("internal error at the opening") << int(S::StreamInternalServerError) << true << true;
        QTest::newRow("shutdown at the opening") << int(S::StreamSystemShutdown) << true << true;
        QTest::newRow("generic at the opening") << int(S::StreamOther) << true << true;
        QTest::newRow("conflict at the opening") << int(S::StreamConflict) << true << false;
    }

    void refusalWhileNegotiatingEndsTheRetries()
    {
        QFETCH(int, condition);
        QFETCH(bool, negotiating);
        ConnectionError::Facts facts;
        facts.code = S::StreamConditionError;
        facts.hasStream = true;
        facts.condition = condition;
        // The table of all errors leaves this flag at its default and expects "invalid from" and
        // "invalid XML" to be retried there, just as the rows with false do here.
        facts.negotiating = negotiating;
        const ConnectionError error = ConnectionError::describe(facts);
        QTEST(error.reconnect, "reconnect");
        QVERIFY(error.showMessage);
    }

    // The stream, connector or handler may be gone by the time the error is read.
    void missingConnectionObjects_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reconnect");
        // Without a stream the text is that of a generic error, but the outcome is not: the
        // retries end here, while a generic error read from a living stream keeps them going.
        QTest::newRow("stream error") << int(S::StreamConditionError) << "XMPP Stream Error: Generic stream error\n"
                                      << false;
        // A lost connector counts as a socket error, which is the one case of this table that is
        // retried.
        QTest::newRow("connection") << int(S::ConnectionError) << "Connection Error: Socket/stream error" << true;
        QTest::newRow("negotiation") << int(S::NegotiationError) << "Stream Negotiation Error: Host no longer hosted\n"
                                     << false;
        QTest::newRow("tls") << int(S::TlsError) << "Server rejected STARTTLS" << false;
        // The reason stays blank here; "Unable to login" is kept for a stream that does report a
        // generic failure.
        QTest::newRow("auth") << int(S::AuthError) << "Authentication error: \n" << false;
    }

    void missingConnectionObjects()
    {
        QFETCH(int, code);
        // Only the error code is left to go by. The null pointers must neither be followed nor
        // make the text fail to come out.
        const ConnectionError error
            = ConnectionError::describe(ConnectionError::factsOf(code, nullptr, nullptr, nullptr));
        QTEST(error.text, "text");
        QTEST(error.reconnect, "reconnect");
    }

    // Where the server's own words go under the first line.
    void serverWordsFollowTheCondition_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("streamText");
        QTest::addColumn<QStringList>("langTexts");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        const int stream = S::StreamConditionError;
        const QString internal = QStringLiteral("XMPP Stream Error: Internal server error\n");
        QTest::newRow("plain text") << stream << int(S::StreamInternalServerError) << "down for maintenance"
                                    << QStringList() << "de-DE" << internal + "down for maintenance";
        QTest::newRow("untagged text") << stream << int(S::StreamInternalServerError) << ""
                                       << QStringList { "=down for maintenance" } << "de-DE"
                                       << internal + "down for maintenance";
        // Both sources are used, the stream's plain text first and the text picked by language on
        // a line of its own after it.
        QTest::newRow("both") << stream << int(S::StreamInternalServerError) << "maintenance"
                              << QStringList { "de-DE=Wartung" } << "de-DE" << internal + "maintenance\nWartung";
        // The full tag "de-AT" beats the bare "de", and both beat the untagged text, whatever
        // order the server sent them in.
        QTest::newRow("exact language wins") << stream << int(S::StreamInternalServerError) << ""
                                             << QStringList { "=maintenance", "de=Wartung", "de-AT=Wartungsarbeit" }
                                             << "de-AT" << internal + "Wartungsarbeit";
        // Tags are matched without regard to case and down to the language alone, so "DE-ch"
        // serves a user of "de-DE" and is preferred to the untagged text.
        QTest::newRow("same language, other region")
            << stream << int(S::StreamInternalServerError) << "" << QStringList { "=maintenance", "DE-ch=Wartung" }
            << "de-DE" << internal + "Wartung";
        // A text in a language that is neither the user's nor English is dropped, and the message
        // ends after its first line.
        QTest::newRow("other language only") << stream << int(S::StreamInternalServerError) << ""
                                             << QStringList { "fr=maintenance" } << "de-DE" << internal;
        // With no language to match, English is the fallback and the French text is passed over.
        // The next row shows the same fallback, reached through a regional tag.
        QTest::newRow("English without a language of the user")
            << stream << int(S::StreamInternalServerError) << "" << QStringList { "en=maintenance", "fr=travaux" } << ""
            << internal + "maintenance";
        QTest::newRow("English when the user's language is missing")
            << stream << int(S::StreamInternalServerError) << "" << QStringList { "en-GB=maintenance" } << "de-DE"
            << internal + "maintenance";
        // The stream's text serves twice: as the host named in the first line and again as the
        // detail below it.
        QTest::newRow("see other host") << int(S::NegotiationError) << int(S::NegotiationSeeOtherHost)
                                        << "other.example.org" << QStringList() << "en"
                                        << "Stream Negotiation Error: See other host: other.example.org\n"
                                           "other.example.org";
        QTest::newRow("auth failure") << int(S::AuthError) << int(S::AuthAccountDisabled) << ""
                                      << QStringList { "en=Call the help desk" } << "en-GB"
                                      << "Authentication error: Account disabled\nCall the help desk";
        QTest::newRow("no mechanism") << int(S::AuthError) << int(S::AuthNoMechanism) << "Offered mechanisms: X-KIVORA"
                                      << QStringList() << "en"
                                      << "Authentication error: " + noMechanism + "\nOffered mechanisms: X-KIVORA";
        // A connection error takes nothing from the stream, so neither the plain nor the tagged
        // "refused" may appear.
        QTest::newRow("no detail for the others")
            << int(S::ConnectionError) << -1 << "refused" << QStringList { "=refused" } << "en"
            << "Connection Error: Socket/stream error";
    }

    void serverWordsFollowTheCondition()
    {
        QFETCH(int, code);
        QFETCH(int, condition);
        QFETCH(QString, streamText);
        QFETCH(QStringList, langTexts);
        QFETCH(QString, language);
        ConnectionError::Facts facts;
        facts.code = code;
        facts.hasStream = true;
        facts.condition = condition;
        facts.streamText = streamText;
        // The table holds the tagged texts as a plain list so that rows stay readable; they become
        // the hash that the facts need only here.
        facts.streamLangTexts = byLanguage(langTexts);
        facts.language = language;
        QTEST(ConnectionError::describe(facts).text, "text");
    }

    // A server that repeats what it was sent must not show the user's secrets to anyone
    // who sees the message.
    void secretsFromTheServerAreMasked_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("streamText");
        QTest::addColumn<QStringList>("langTexts");
        QTest::addColumn<QString>("text");
        // The message starts with a zero byte, so the length must be given: without it QByteArray
        // would stop right there and the Base64 text would be empty.
        const QString plainMessage = QString::fromLatin1(QByteArray("\0alice\0Tr0ub4dor&3", 19).toBase64());
        const QString salted = QStringLiteral("c2FsdGVkIGtleSBvZiBhbGljZQ==,s=c2FsdA==,i=4096");
        QTest::newRow("password in the text")
            << int(S::AuthError) << int(S::AuthNotAuthorized) << "" << QStringList { "=no user with Tr0ub4dor&3" }
            << "Authentication error: Wrong Password\nno user with ********";
        // Only the encoded message is replaced; the spaces around it end the match, and the words
        // on both sides stay.
        QTest::newRow("PLAIN message repeated")
            << int(S::AuthError) << int(S::AuthMalformedRequest) << ""
            << QStringList { "en=cannot parse " + plainMessage + " here" }
            << "Authentication error: Malformed request\ncannot parse ******** here";
        // Letters that touch the encoded message could belong to it just as well, so the mask
        // swallows "xyz" along with it.
        QTest::newRow("PLAIN message after stray letters")
            << int(S::AuthError) << int(S::AuthMalformedRequest) << "" << QStringList { "=xyz" + plainMessage }
            << "Authentication error: Malformed request\n********";
        // The language is "en", so the tagged text is picked and the untagged one is not shown.
        // The whole salted string, with its commas and equals signs, must shrink to a single mask.
        QTest::newRow("salted password") << int(S::StreamConditionError) << int(S::StreamPolicyViolation) << ""
                                         << QStringList { "=bad key c2FsdGVkIGtleSBvZiBhbGljZQ==", "en=bad " + salted }
                                         << "XMPP Stream Error: Policy violation\nbad ********";
        // Both sources are masked. A password in clear is cut out exactly, so the exclamation mark
        // right behind it survives, unlike the stray letters before an encoded message.
        QTest::newRow("plain text and its language")
            << int(S::StreamConditionError) << int(S::StreamInternalServerError) << "Tr0ub4dor&3"
            << QStringList { "en=Tr0ub4dor&3!" } << "XMPP Stream Error: Internal server error\n********\n********!";
        // Masking has to reach the first line too, since the host named there comes from the
        // server as well.
        QTest::newRow("other host") << int(S::NegotiationError) << int(S::NegotiationSeeOtherHost) << "Tr0ub4dor&3"
                                    << QStringList() << "Stream Negotiation Error: See other host: ********\n********";
        QTest::newRow("no mechanism") << int(S::AuthError) << int(S::AuthNoMechanism) << "offered Tr0ub4dor&3"
                                      << QStringList() << "Authentication error: " + noMechanism + "\noffered ********";
        // The counterpart to the rows above: ordinary words must come through unchanged, or a mask
        // that hides everything would pass.
        QTest::newRow("words of the server stay")
            << int(S::AuthError) << int(S::AuthTemporaryFailure) << "" << QStringList { "=try again in a minute" }
            << "Authentication error: Temporary auth failure\n"
               "try again in a minute";
    }

    void secretsFromTheServerAreMasked()
    {
        QFETCH(int, code);
        QFETCH(int, condition);
        QFETCH(QString, streamText);
        QFETCH(QStringList, langTexts);
        ConnectionError::Facts facts;
        facts.code = code;
        facts.hasStream = true;
        facts.condition = condition;
        facts.streamText = streamText;
        facts.streamLangTexts = byLanguage(langTexts);
        facts.language = QStringLiteral("en");
        // Only the password and the salted form are handed over, not the user name or the PLAIN
        // message, so that message has to be recognised through the password it carries.
        facts.secrets = ConnectionError::secretsOf(
            QStringLiteral("Tr0ub4dor&3"), QStringLiteral("c2FsdGVkIGtleSBvZiBhbGljZQ==,s=c2FsdA==,i=4096"));
        QTEST(ConnectionError::describe(facts).text, "text");
    }
};

KIVORA_TEST(ConnectionErrorTest)
#include "tst_connectionerror.moc"

/*
 * Turns the error code of a failed connection into a text for the user and the flags that steer
 * what happens next. factsOf() first copies what the connection objects report into a plain Facts
 * value, so describe() needs none of them and can work on facts filled in by hand. describe()
 * picks a text and the flags by code, then by the condition within that code. Server text that it
 * adds passes through redacted() first, which masks the secrets listed in the facts.
 */
#include "connectionerror.h"

#include "advancedconnector.h"
#include "clientstream.h"
#include "kivaccount.h"
#include "qcatlshandler.h"
#include "translationmanager.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <iterator>

namespace {

using Stream = XMPP::ClientStream;

const QLatin1String mask("********");

// What the server said beyond its condition: its error text and, on a line of its own,
// its text in the wanted language. Empty without a stream.
QString serverDetail(const ConnectionError::Facts &facts)
{
    // Without a stream the text fields hold nothing the server said, whatever a caller left in
    // them.
    if (!facts.hasStream)
        return QString();
    // Both texts are masked before they are joined, so neither reaches the result with a listed
    // secret in it.
    const QString plain = ConnectionError::redacted(facts.streamText, facts.secrets);
    const QString inLanguage = ConnectionError::redacted(
        ConnectionError::textForLanguage(facts.streamLangTexts, facts.language), facts.secrets);
    if (inLanguage.isEmpty())
        return plain;
    if (plain.isEmpty())
        return inLanguage;
    return plain + QLatin1Char('\n') + inLanguage;
}

// Callers fill in the placeholders of the line before it comes here, so a "%1" inside the server's
// text is never taken for one.
QString withDetail(const QString &line, const ConnectionError::Facts &facts)
{
    return line + QLatin1Char('\n') + serverDetail(facts);
}

// The condition number is the index into the table, so a table must keep the order of the stream's
// condition values. The entries are only marked for translation where they stand and are looked up
// here, when the text is needed.
QString conditionText(const char *const texts[], int count, int condition)
{
    // A number outside the table gives an empty text instead of a read past its end: of ten
    // entries, 9 is the last valid condition, and both -1 and 10 give nothing.
    return condition >= 0 && condition < count ? KivAccount::tr(texts[condition]) : QString();
}

} // namespace

// Null pointers are accepted and leave the matching defaults of Facts in place. The negotiating
// flag is not set here, so it stays false unless the caller sets it before describe().
ConnectionError::Facts ConnectionError::factsOf(int code, const XMPP::AdvancedConnector *connector,
    const XMPP::ClientStream *stream, const XMPP::QCATLSHandler *handler)
{
    Facts facts;
    facts.code = code;
    facts.hasStream = stream;
    facts.language = preferredLanguage();
    if (stream) {
        facts.condition = stream->errorCondition();
        facts.streamText = stream->errorText();
        facts.streamLangTexts = stream->errorLangText();
        // Only the stored SCRAM value is known here. A password is masked later only if the caller
        // adds it to the secrets.
        facts.secrets = secretsOf(QString(), stream->scramStoredSaltedHash());
    }
    if (connector)
        facts.connectorError = connector->errorCode();
    if (handler)
        facts.tlsError = handler->tlsError();
    return facts;
}

ConnectionError ConnectionError::describe(const Facts &facts)
{
    // The defaults are to try again, to show the message and not to blame the password; the cases
    // below change only what differs.
    ConnectionError error;
    // A condition means something only together with its stream. The -1 used otherwise lies
    // outside the text tables.
    const int cond = facts.hasStream ? facts.condition : -1;
    switch (facts.code) {
    case -1:
        error.text = KivAccount::tr("Disconnected");
        break;
    case Stream::ParseError:
        error.text = KivAccount::tr("XML Parsing Error");
        break;
    case Stream::ProtocolError:
        error.text = KivAccount::tr("XMPP Protocol Error");
        break;
    case Stream::StreamConditionError: {
        static const char *const texts[] = { QT_TRANSLATE_NOOP("KivAccount", "Generic stream error"),
            QT_TRANSLATE_NOOP("KivAccount", "Conflict (remote login replacing this one)"),
            QT_TRANSLATE_NOOP("KivAccount", "Timed out from inactivity"),
            QT_TRANSLATE_NOOP("KivAccount", "Internal server error"), QT_TRANSLATE_NOOP("KivAccount", "Invalid From"),
            QT_TRANSLATE_NOOP("KivAccount", "Invalid XML"), QT_TRANSLATE_NOOP("KivAccount", "Policy violation"),
            QT_TRANSLATE_NOOP("KivAccount", "Server out of resources"),
            QT_TRANSLATE_NOOP("KivAccount", "Server is shutting down"),
            QT_TRANSLATE_NOOP("KivAccount", "Stream reset (security implications)") };
        QString condition;
        if (!facts.hasStream) {
            // With no stream to ask, the generic text stands in and the account does not try
            // again.
            condition = KivAccount::tr(texts[Stream::StreamOther]);
            error.reconnect = false;
        } else {
            condition = conditionText(texts, int(std::size(texts)), cond);
        }
        // Trying again would not help here: after a conflict, for instance, two clients with the
        // same resource could keep throwing each other out.
        if (cond == Stream::StreamConflict || cond == Stream::StreamPolicyViolation
            || cond == Stream::StreamResourceConstraint)
            error.reconnect = false;
        // The server refuses the stream the client opens: every attempt opens it alike.
        if (facts.negotiating && (cond == Stream::StreamInvalidXml || cond == Stream::StreamInvalidFrom))
            error.reconnect = false;
        error.text = withDetail(KivAccount::tr("XMPP Stream Error: %1").arg(condition), facts);
        break;
    }
    case Stream::ConnectionError: {
        static const char *const texts[] = { QT_TRANSLATE_NOOP("KivAccount", "Unable to connect to server"),
            QT_TRANSLATE_NOOP("KivAccount", "Host not found"),
            QT_TRANSLATE_NOOP("KivAccount", "Error connecting to proxy"),
            QT_TRANSLATE_NOOP("KivAccount", "Error during proxy negotiation"),
            QT_TRANSLATE_NOOP("KivAccount", "Proxy authentication failed"),
            QT_TRANSLATE_NOOP("KivAccount", "Socket/stream error") };
        // The number is an index into the table above: 4 is the failed proxy authentication, which
        // would fail again with the same login. The default 5 gives "Socket/stream error" and a
        // new attempt.
        error.reconnect = facts.connectorError != 4;
        error.text = KivAccount::tr("Connection Error: %1")
                         .arg(conditionText(texts, int(std::size(texts)), facts.connectorError));
        break;
    }
    case Stream::NegotiationError: {
        static const char *const texts[] = { QT_TRANSLATE_NOOP("KivAccount", "Host no longer hosted"),
            QT_TRANSLATE_NOOP("KivAccount", "Host unknown"),
            QT_TRANSLATE_NOOP("KivAccount", "A required remote connection failed"),
            QT_TRANSLATE_NOOP("KivAccount", "See other host: %1"),
            QT_TRANSLATE_NOOP("KivAccount", "Server does not support proper XMPP version") };
        // A missing stream is treated as a host no longer served, which also rules out a new
        // attempt below.
        const int c = facts.hasStream ? cond : Stream::NegotiationHostGone;
        QString condition = conditionText(texts, int(std::size(texts)), c);
        // Only this entry has a placeholder of its own. It is filled with the server's text,
        // masked here because it does not come through serverDetail().
        if (c == Stream::NegotiationSeeOtherHost)
            condition = condition.arg(redacted(facts.streamText, facts.secrets));
        // A failed remote connection may pass, while the other conditions would meet the same
        // answer again.
        error.reconnect = c == Stream::NegotiationRemoteConnectionFailed;
        error.text = withDetail(KivAccount::tr("Stream Negotiation Error: %1").arg(condition), facts);
        break;
    }
    case Stream::TlsError:
        error.reconnect = false;
        if (!facts.hasStream || cond == Stream::TlsStartRefused)
            error.text = KivAccount::tr("Server rejected STARTTLS");
        else if (cond == Stream::TlsFailed)
            error.text = facts.tlsError == 4 ? KivAccount::tr("TLS handshake error")
                                             : KivAccount::tr("Broken security layer (TLS)");
        break;
    case Stream::AuthError: {
        static const char *const texts[] = { QT_TRANSLATE_NOOP("KivAccount", "Unable to login"),
            QT_TRANSLATE_NOOP("KivAccount", "Authentication aborted"),
            QT_TRANSLATE_NOOP("KivAccount", "Account disabled"), QT_TRANSLATE_NOOP("KivAccount", "Credentials expired"),
            QT_TRANSLATE_NOOP("KivAccount", "Encryption required for chosen SASL mechanism"),
            QT_TRANSLATE_NOOP("KivAccount", "Invalid account information"),
            QT_TRANSLATE_NOOP("KivAccount", "Invalid SASL mechanism"),
            QT_TRANSLATE_NOOP("KivAccount", "Malformed request"),
            QT_TRANSLATE_NOOP("KivAccount", "SASL mechanism too weak for this account"),
            QT_TRANSLATE_NOOP("KivAccount", "Wrong Password"),
            QT_TRANSLATE_NOOP("KivAccount", "Temporary auth failure"),
            QT_TRANSLATE_NOOP("KivAccount",
                "No appropriate mechanism available for given security settings (e.g. SASL library too weak, or "
                "plaintext authentication not enabled)"),
            QT_TRANSLATE_NOOP("KivAccount", "Server failed mutual authentication") };
        error.reconnect = false;
        // The mechanisms the server offered come once, with the server's detail.
        const QString condition = conditionText(texts, int(std::size(texts)), cond);
        // An aborted login is not reported to the user. Only the "Wrong Password" condition marks
        // the password as bad; a disabled account, for example, does not.
        error.showMessage = cond != Stream::AuthAborted;
        error.badPassword = cond == Stream::AuthNotAuthorized;
        error.text = withDetail(KivAccount::tr("Authentication error: %1").arg(condition), facts);
        break;
    }
    case Stream::SecurityLayerError:
        error.reconnect = false;
        error.text = KivAccount::tr("Broken security layer (SASL)");
        break;
    // The reconnect flag stays true: a refused resumption does not rule out a fresh session.
    case Stream::ResumeError:
        error.text = KivAccount::tr("Server refused to resume the session (SM)");
        break;
    case Stream::BindError:
        // The server keeps the resource for another login: trying again would only
        // meet the same refusal.
        error.reconnect = cond != Stream::BindResourceConflict;
        error.text = cond == Stream::BindResourceConflict
            ? KivAccount::tr("XMPP Stream Error: %1").arg(KivAccount::tr("Conflict (remote login replacing this one)"))
            : KivAccount::tr("Resource binding failed");
        break;
    // A code without a case of its own keeps the defaults, so the account tries again.
    default:
        error.text = KivAccount::tr("None");
        break;
    }
    return error;
}

QString ConnectionError::preferredLanguage()
{
    return TranslationManager::instance()->xmlLanguage();
}

// An exact match wins wherever it stands in the hash, so a key of the same primary language is
// only remembered until the loop ends. For "de-AT" with texts in "de-DE" and "de", the primary
// part is "de" and the smaller key, "de", is chosen.
QString ConnectionError::textForLanguage(const QHash<QString, QString> &texts, const QString &language)
{
    const QString primary = language.section(QLatin1Char('-'), 0, 0);
    QString samePrimary;
    bool haveSamePrimary = false;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        // The text without a language is left for the fallback after the loop, so that it cannot
        // win over a real match.
        if (it.key().isEmpty())
            continue;
        if (it.key().compare(language, Qt::CaseInsensitive) == 0)
            return it.value();
        // The smallest key of the language, so the choice does not follow the hash's order.
        if (!primary.isEmpty() && it.key().section(QLatin1Char('-'), 0, 0).compare(primary, Qt::CaseInsensitive) == 0
            && (!haveSamePrimary || it.key() < samePrimary)) {
            samePrimary = it.key();
            haveSamePrimary = true;
        }
    }
    if (haveSamePrimary)
        return texts.value(samePrimary);
    // The check for English also ends the recursion below: the second call comes with "en" and
    // returns here, with an empty string if there is no text without a language.
    if (texts.contains(QString()) || primary.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
        return texts.value(QString());
    // Servers write their texts in English above all: better than no word of theirs.
    return textForLanguage(texts, QStringLiteral("en"));
}

QStringList ConnectionError::secretsOf(const QString &password, const QString &storedSaltedPassword)
{
    QStringList secrets;
    if (!password.isEmpty())
        secrets += password;
    if (!storedSaltedPassword.isEmpty()) {
        secrets += storedSaltedPassword;
        // The part before the first comma is a secret by itself and may turn up without the salt
        // and count. A value without a comma comes back whole and is not added twice.
        const QString key = storedSaltedPassword.section(QLatin1Char(','), 0, 0);
        if (!key.isEmpty() && key != storedSaltedPassword)
            secrets += key;
    }
    return secrets;
}

QString ConnectionError::redacted(const QString &text, const QStringList &secrets)
{
    // Empty secrets must go, since replacing an empty string would put masks throughout the text.
    QStringList hidden;
    for (const QString &secret : secrets) {
        if (!secret.isEmpty() && !hidden.contains(secret))
            hidden += secret;
    }
    if (text.isEmpty() || hidden.isEmpty())
        return text;
    // Longest first: a secret that holds another is masked whole.
    std::sort(hidden.begin(), hidden.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });

    // Base64 runs first, while they are whole: each is decoded from the four possible
    // starts, so a few stray letters before the encoded message do not hide it.
    static const QRegularExpression base64Run(QStringLiteral("[A-Za-z0-9+/]{4,}={0,2}"));
    QString out;
    qsizetype done = 0;
    auto runs = base64Run.globalMatch(text);
    while (runs.hasNext()) {
        const QRegularExpressionMatch run = runs.next();
        const QString encoded = run.captured();
        bool holdsSecret = false;
        // Base64 is read in groups of four characters, so letters stuck to the front shift the
        // groups. For the secret "secret", the run "abc2VjcmV0" gives it away only from start 2,
        // where "c2VjcmV0" decodes to it.
        for (int start = 0; start < 4 && !holdsSecret && start < encoded.size(); ++start) {
            const QByteArray decoded = QByteArray::fromBase64(encoded.mid(start).toLatin1());
            for (const QString &secret : std::as_const(hidden)) {
                if (decoded.contains(secret.toUtf8())) {
                    holdsSecret = true;
                    break;
                }
            }
        }
        // The run is not copied here: done stays where it was, so the run goes out with the next
        // piece of plain text.
        if (!holdsSecret)
            continue;
        // The whole run is masked, not just the part that holds the secret.
        out += QStringView(text).mid(done, run.capturedStart() - done);
        out += mask;
        done = run.capturedEnd();
    }
    out += QStringView(text).mid(done);

    // Now the secrets written out plainly. With "abc" and "abcdef" both hidden, replacing the
    // shorter one first would leave "def" readable.
    for (const QString &secret : std::as_const(hidden))
        out.replace(secret, mask);
    return out;
}

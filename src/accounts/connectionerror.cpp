/*
 * Turns the numbers of a failed connection into a sentence for the user and into flags that steer
 * what happens next: whether to reconnect, whether to show the message and whether the password
 * was wrong. The error code picks the branch, and the stream's condition, or the connector's error
 * for connection failures, picks the detail within it. Flags a branch does not touch keep the
 * defaults of ConnectionError.
 */
#include "connectionerror.h"

#include "clientstream.h"
#include "kivaccount.h"

ConnectionError ConnectionError::describe(const Facts &facts)
{
    ConnectionError error;
    // Without a stream there is no condition to read; -1 lies outside the text tables, so the
    // range checks below reject it.
    const int cond = facts.hasStream ? facts.condition : -1;
    switch (facts.code) {
    case -1:
        error.text = KivAccount::tr("Disconnected");
        break;
    // This code sets no text and leaves the flags alone.
    case -10:
        break;
    case 0:
        error.text = KivAccount::tr("XML Parsing Error");
        break;
    case 1:
        error.text = KivAccount::tr("XMPP Protocol Error");
        break;
    case XMPP::ClientStream::StreamConditionError: {
        // The condition is the index, so the order of the texts must follow the stream's condition
        // values: 1 gives "XMPP Stream Error: Conflict (remote login replacing this one)".
        static const char *const texts[] = { "Generic stream error", "Conflict (remote login replacing this one)",
            "Timed out from inactivity", "Internal server error", "Invalid From", "Invalid XML", "Policy violation",
            "Server out of resources", "Server is shutting down", "Stream reset (security implications)" };
        QString detail;
        if (!facts.hasStream) {
            detail = KivAccount::tr(texts[0]);
            error.reconnect = false;
        } else if (cond >= 0 && cond <= 9) {
            detail = KivAccount::tr(texts[cond]);
        }
        // Coming back after a conflict would throw out the login that replaced this one, and the
        // two would keep displacing each other. A policy or resource refusal is likewise not
        // answered with another attempt.
        if (cond == XMPP::ClientStream::StreamConflict || cond == XMPP::ClientStream::StreamPolicyViolation
            || cond == XMPP::ClientStream::StreamResourceConstraint)
            error.reconnect = false;
        error.text = KivAccount::tr("XMPP Stream Error: %1").arg(detail);
        break;
    }
    case XMPP::ClientStream::ConnectionError: {
        static const char *const texts[]
            = { "Unable to connect to server", "Host not found", "Error connecting to proxy",
                  "Error during proxy negotiation", "Proxy authentication failed", "Socket/stream error" };
        const int connectorError = facts.connectorError;
        // A connector error outside 0 to 5 leaves the detail empty, and the message then ends
        // after the colon.
        const QString detail
            = connectorError >= 0 && connectorError <= 5 ? KivAccount::tr(texts[connectorError]) : QString();
        // Value 4 is the failed proxy authentication, which the same credentials would meet again;
        // other values allow another attempt, even those without a text.
        error.reconnect = connectorError != 4;
        error.text = KivAccount::tr("Connection Error: %1").arg(detail);
        break;
    }
    case XMPP::ClientStream::NegotiationError: {
        static const char *const texts[]
            = { "Host no longer hosted", "Host unknown", "A required remote connection failed", "See other host: %1",
                  "Server does not support proper XMPP version" };
        // A missing stream counts as condition 0 here, so the detail becomes "Host no longer
        // hosted" and there is no reconnection.
        const int c = facts.hasStream ? cond : 0;
        QString detail;
        // This text has a placeholder of its own, filled with the host the server named before the
        // whole goes into the outer sentence.
        if (c == XMPP::ClientStream::NegotiationSeeOtherHost)
            detail = KivAccount::tr(texts[c]).arg(facts.streamText);
        else if (c >= 0 && c <= 4)
            detail = KivAccount::tr(texts[c]);
        // Of the negotiation failures, only an unreachable remote server may pass by itself; the
        // others would repeat.
        error.reconnect = c == XMPP::ClientStream::NegotiationRemoteConnectionFailed;
        error.text = KivAccount::tr("Stream Negotiation Error: %1").arg(detail);
        break;
    }
    case XMPP::ClientStream::TlsError:
        error.reconnect = false;
        // The order matters: a missing stream is treated as a refused STARTTLS before the
        // condition is looked at. A condition that is neither a refusal nor a failure leaves the
        // text unset.
        if (!facts.hasStream || cond == XMPP::ClientStream::TlsStartRefused)
            error.text = KivAccount::tr("Server rejected STARTTLS");
        else if (cond == XMPP::ClientStream::TlsFailed)
            error.text = facts.tlsError == 4 ? KivAccount::tr("TLS handshake error")
                                             : KivAccount::tr("Broken security layer (TLS)");
        break;
    case XMPP::ClientStream::AuthError: {
        static const char *const texts[] = { "Unable to login", "Authentication aborted", "Account disabled",
            "Credentials expired", "Encryption required for chosen SASL mechanism", "Invalid account information",
            "Invalid SASL mechanism", "Malformed request", "SASL mechanism too weak for this account", "Wrong Password",
            "Temporary auth failure",
            "No appropriate mechanism available for given security settings (e.g. SASL library too weak, or "
            "plaintext authentication not enabled)",
            "Authentication failed" };
        // Logging in again with the same data would fail the same way, so no authentication error
        // leads to a reconnection, not even a temporary one.
        error.reconnect = false;
        QString detail;
        if (cond >= 0 && cond <= 12)
            detail = KivAccount::tr(texts[cond]);
        // The stream's own text goes on a second line, since the general sentence does not tell
        // which mechanisms were at issue.
        if (cond == XMPP::ClientStream::AuthNoMechanism && facts.hasStream)
            detail += QLatin1Char('\n') + facts.streamText;
        // An aborted login stays silent, while a missing stream, with condition -1, still shows
        // its message without a detail.
        error.showMessage = cond != XMPP::ClientStream::AuthAborted;
        error.badPassword = cond == XMPP::ClientStream::AuthNotAuthorized;
        error.text = KivAccount::tr("Authentication error: %1").arg(detail);
        break;
    }
    case XMPP::ClientStream::SecurityLayerError:
        error.reconnect = false;
        error.text = KivAccount::tr("Broken security layer (SASL)");
        break;
    case XMPP::ClientStream::BindError:
        // A resource conflict means another login holds the name, so it reads like the stream
        // conflict above and stops reconnection; other binding failures allow a retry.
        error.reconnect = cond != XMPP::ClientStream::BindResourceConflict;
        error.text = cond == XMPP::ClientStream::BindResourceConflict
            ? KivAccount::tr("XMPP Stream Error: %1").arg(KivAccount::tr("Conflict (remote login replacing this one)"))
            : KivAccount::tr("Resource binding failed");
        break;
    default:
        error.text = KivAccount::tr("Unknown error");
        break;
    }
    return error;
}

/*
 * Holds the XML names shared by the protocol code and four tables that translate condition names
 * to stored integers and back. Each table is a constant array of rows wrapped in a ConditionTable,
 * which keeps only a pointer and a count, so the arrays must live as long as the tables do; static
 * storage gives them that. Both look-ups walk the rows in order, and nothing is changed after
 * start-up. A number has meaning only together with its table: "not-authorized" is 11 for stanzas
 * but 9 for SASL.
 */
#include "protocol.h"

namespace XMPP {

// The header declares these extern, which gives the const objects external linkage; without those
// declarations each would be private to this file. Another file's static initialiser should not
// count on them being built yet.
const QString hashesNS = QStringLiteral("urn:xmpp:hashes:2");
const QString vcard4NS = QStringLiteral("urn:ietf:params:xml:ns:vcard-4.0");
const QString simsNS = QStringLiteral("urn:xmpp:sims:1");
const QString referenceNS = QStringLiteral("urn:xmpp:reference:0");
const QString delayNS = QStringLiteral("urn:xmpp:delay");
const QString forwardNS = QStringLiteral("urn:xmpp:forward:0");
const QString jingleErrorsNS = QStringLiteral("urn:xmpp:jingle:errors:1");
const QString jingleNS = QStringLiteral("urn:xmpp:jingle:1");
const QString audioAmplitudesNS = QStringLiteral("urn:audio:amplitudes");
const QString amplitudesTag = QStringLiteral("amplitudes");
const QString dateTag = QStringLiteral("date");
const QString descTag = QStringLiteral("desc");
const QString mediaTypeTag = QStringLiteral("media-type");
const QString nameTag = QStringLiteral("name");
const QString rangeTag = QStringLiteral("range");
const QString sizeTag = QStringLiteral("size");
const QString thumbnailTag = QStringLiteral("thumbnail");
const QString fileDescriptionNS = QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5");
const QString checksumTag = QStringLiteral("checksum");
const QString receivedTag = QStringLiteral("received");
const QString carbonsNS = QStringLiteral("urn:xmpp:carbons:2");
const QString jingleIceNS = QStringLiteral("urn:xmpp:jingle:transports:ice:0");
const QString jingleDtlsNS = QStringLiteral("urn:xmpp:jingle:apps:dtls:0");
const QString jingleS5BNS = QStringLiteral("urn:xmpp:jingle:transports:s5b:1");
const QString jingleIbbNS = QStringLiteral("urn:xmpp:jingle:transports:ibb:1");

namespace {

// Values start at 1, so 0 matches no row and can stand for "no condition". The numbers are written
// out rather than taken from the position, so rows may be moved but stored values must not change.
constexpr ConditionTable::Row stanzaConditionRows[] = {
    { "bad-request", 1 },
    { "conflict", 2 },
    { "feature-not-implemented", 3 },
    { "forbidden", 4 },
    { "gone", 5 },
    { "internal-server-error", 6 },
    { "item-not-found", 7 },
    { "jid-malformed", 8 },
    { "not-acceptable", 9 },
    { "not-allowed", 10 },
    { "not-authorized", 11 },
    { "policy-violation", 12 },
    { "recipient-unavailable", 13 },
    { "redirect", 14 },
    { "registration-required", 15 },
    { "remote-server-not-found", 16 },
    { "remote-server-timeout", 17 },
    { "resource-constraint", 18 },
    { "service-unavailable", 19 },
    { "subscription-required", 20 },
    { "undefined-condition", 21 },
    { "unexpected-request", 22 },
};

// Not in alphabetical order: "auth" is 4, after "modify" with 3. Sorting the rows is harmless as
// long as each keeps its number.
constexpr ConditionTable::Row stanzaTypeRows[] = {
    { "cancel", 1 },
    { "continue", 2 },
    { "modify", 3 },
    { "auth", 4 },
    { "wait", 5 },
};

// Values start at 0 here, so 0 is the real condition "aborted" and cannot mean "unset". A caller
// needs a value outside the table, such as -1, for that.
constexpr ConditionTable::Row saslRows[] = {
    { "aborted", 0 },
    { "account-disabled", 1 },
    { "credentials-expired", 2 },
    { "encryption-required", 3 },
    { "incorrect-encoding", 4 },
    { "invalid-authzid", 5 },
    { "invalid-mechanism", 6 },
    { "malformed-request", 7 },
    { "mechanism-too-weak", 8 },
    { "not-authorized", 9 },
    { "temporary-auth-failure", 10 },
};

// Also counted from 0. Several names recur from the stanza table with other numbers:
// "internal-server-error" is 7 here and 6 there.
constexpr ConditionTable::Row streamRows[] = {
    { "bad-format", 0 },
    { "bad-namespace-prefix", 1 },
    { "conflict", 2 },
    { "connection-timeout", 3 },
    { "host-gone", 4 },
    { "host-unknown", 5 },
    { "improper-addressing", 6 },
    { "internal-server-error", 7 },
    { "invalid-from", 8 },
    { "invalid-namespace", 9 },
    { "invalid-xml", 10 },
    { "not-authorized", 11 },
    { "not-well-formed", 12 },
    { "policy-violation", 13 },
    { "remote-connection-failed", 14 },
    { "reset", 15 },
    { "resource-constraint", 16 },
    { "restricted-xml", 17 },
    { "see-other-host", 18 },
    { "system-shutdown", 19 },
    { "undefined-condition", 20 },
    { "unsupported-encoding", 21 },
    { "unsupported-stanza-type", 22 },
    { "unsupported-version", 23 },
};

// Takes the array by reference so that its length is deduced at compile time, and a new row is
// counted without further edits. A plain pointer does not compile here, which rules out a wrong
// count.
template<int N> constexpr int rowCount(const ConditionTable::Row (&)[N])
{
    return N;
}

} // namespace

const ConditionTable stanzaErrorConditions(stanzaConditionRows, rowCount(stanzaConditionRows));
const ConditionTable stanzaErrorTypes(stanzaTypeRows, rowCount(stanzaTypeRows));
const ConditionTable saslConditions(saslRows, rowCount(saslRows));
const ConditionTable streamConditions(streamRows, rowCount(streamRows));

// A null pointer for value is allowed and turns the call into a test for the name. On false the
// target is left as it was, so a default set beforehand survives.
bool ConditionTable::valueForName(QStringView name, int *value) const
{
    for (int i = 0; i < m_count; ++i) {
        if (name == QLatin1String(m_rows[i].name)) {
            if (value)
                *value = m_rows[i].value;
            return true;
        }
    }
    return false;
}

// With 0, the SASL table gives "aborted" while the stanza table gives a null string, as its values
// begin at 1.
QString ConditionTable::nameForValue(int value) const
{
    for (int i = 0; i < m_count; ++i) {
        if (m_rows[i].value == value)
            return QLatin1String(m_rows[i].name);
    }
    return QString();
}

} // namespace XMPP

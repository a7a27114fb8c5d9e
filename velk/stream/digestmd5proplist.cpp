/*
 * Parses and writes the comma-separated name=value lists of DIGEST-MD5. fromString() fills an
 * ordered list of pairs that may repeat a name; get(), count() and toString() read it, and set()
 * appends to it.
 */
#include "digestmd5proplist.h"

namespace XMPP {

namespace {
bool isSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t';
}

bool isQuoted(const QByteArray &name)
{
    return name == "realm" || name == "nonce" || name == "username" || name == "cnonce" || name == "digest-uri"
        || name == "authzid";
}
} // namespace

// Replaces the stored pairs only on success, so a failed parse leaves the old ones in place.
bool DigestMd5PropList::fromString(const QByteArray &str)
{
    QList<QPair<QByteArray, QByteArray>> list;
    const int n = int(str.size());
    int at = 0;
    while (true) {
        while (at < n && isSeparator(str.at(at)))
            ++at;
        const int eq = int(str.indexOf('=', at));
        if (eq < 0)
            break;
        const QByteArray name = str.mid(at, eq - at);
        QByteArray value;
        at = eq + 1;
        if (at < n && str.at(at) == '"') {
            const int close = int(str.indexOf('"', at + 1));
            if (close < 0)
                break;
            value = str.mid(at + 1, close - at - 1);
            at = close + 1;
        } else {
            int end = at;
            while (end < n && !isSeparator(str.at(end)))
                ++end;
            value = str.mid(at, end - at);
            at = end;
        }

        // These values are lists themselves and become one pair per entry: qop="auth,auth-int"
        // gives two qop pairs, so count() returns 2 and get() returns "auth".
        if (name == "qop" || name == "cipher") {
            int i = 0;
            while (i < value.size()) {
                while (i < value.size() && isSeparator(value.at(i)))
                    ++i;
                int j = i;
                while (j < value.size() && !isSeparator(value.at(j)))
                    ++j;
                if (j > i)
                    list.append({ name, value.mid(i, j - i) });
                i = j;
            }
        } else {
            list.append({ name, value });
        }

        // Ends at the last character, or where a value is not followed by a separator.
        if (at >= n - 1 || !isSeparator(str.at(at)))
            break;
    }

    int nonces = 0, algorithms = 0;
    for (const auto &p : std::as_const(list)) {
        if (p.first == "nonce")
            ++nonces;
        else if (p.first == "algorithm")
            ++algorithms;
    }
    // Exactly one nonce and one algorithm are required; a missing or repeated one rejects the
    // whole text.
    if (nonces != 1 || algorithms != 1)
        return false;
    m_pairs = list;
    return true;
}

QByteArray DigestMd5PropList::get(const QByteArray &name) const
{
    // The first match wins, so a pair added by set() does not override an earlier one of that
    // name.
    for (const auto &p : m_pairs) {
        if (p.first == name)
            return p.second;
    }
    return QByteArray();
}

void DigestMd5PropList::set(const QByteArray &name, const QByteArray &value)
{
    m_pairs.append({ name, value });
}

int DigestMd5PropList::count(const QByteArray &name) const
{
    int c = 0;
    for (const auto &p : m_pairs) {
        if (p.first == name)
            ++c;
    }
    return c;
}

QByteArray DigestMd5PropList::toString() const
{
    QByteArray out;
    for (const auto &p : m_pairs) {
        if (!out.isEmpty())
            out += ',';
        out += p.first + '=';
        // Quotes were stripped while parsing, so they are put back by name.
        if (isQuoted(p.first))
            out += '"' + p.second + '"';
        else
            out += p.second;
    }
    return out;
}

} // namespace XMPP

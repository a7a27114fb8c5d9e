// Addresses and string preparation: every stanza's to/from, every roster item and
// every SASL user name goes through here.
#include "fuzzsupport.h"

#include <jid.h>
#include <stringprep.h>

#include <QtCore/QString>

#include <cstdio>
#include <cstdlib>

using namespace XMPP;

namespace {

// The invariants below are promises of the code; a broken one is a finding.
#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_jid: invariant at line %d broken\n", line);
        std::abort();
    }
}

QString decode(const QByteArray &bytes, bool utf16)
{
    // UTF-16 reaches lone surrogates and code points the UTF-8 decoder never yields.
    if (utf16)
        return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
    return QString::fromUtf8(bytes);
}

void checkReparse(const Jid &j)
{
    if (!j.isValid())
        return;
    check(!j.full().isEmpty());
    check(j.full().startsWith(j.bare()));
    check(j.domain().size() <= 1024 && j.node().size() <= 1024 && j.resource().size() <= 1024);
    const Jid again(j.full());
    check(again.isValid());
    check(again == j);
    check(again.full() == j.full() && again.bare() == j.bare());
    check(again.node() == j.node() && again.domain() == j.domain() && again.resource() == j.resource());
    check(j.compare(again, false));
}

// The memo answers as the profile does, on a miss and on a hit alike.
template<typename Prep> void checkCache(Prep prep, const QString &in, int limit)
{
    QString first, second;
    const bool a = prep(in, limit, first);
    const bool b = prep(in, limit, second);
    check(a == b);
    if (a) {
        check(first == second);
        check(first.size() <= limit);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const QByteArray input = KivoraFuzz::bytes(data + 1, size - 1);
    const bool utf16 = selector & 1;
    const QString text = decode(input, utf16);

    // Parsing a whole address, and the parts of the result.
    const Jid j(text);
    checkReparse(j);
    if (j.isValid()) {
        checkReparse(j.withResource(j.node()));
        check(j.withDomain(j.domain()) == j);
        check(Jid(j.node(), j.domain(), j.resource()) == j);
    }

    // An address from three separate texts, as the roster and the account settings build it.
    const QList<QByteArray> parts = KivoraFuzz::split(input, QByteArray("\0", 1));
    if (parts.size() >= 3) {
        const Jid fromParts(decode(parts[0], utf16), decode(parts[1], utf16), decode(parts[2], utf16));
        checkReparse(fromParts);
    }

    const int limit = (selector & 2) ? 1024 : 1023;
    checkCache(&StringPrepCache::nameprep, text, limit);
    checkCache(&StringPrepCache::nodeprep, text, limit);
    checkCache(&StringPrepCache::resourceprep, text, limit);
    checkCache(&StringPrepCache::saslprep, text, limit);

    // Every profile, with the caller flags the selector picks.
    static const Stringprep_profile_flags flagChoices[] = { StringprepNoFlags, StringprepSkipNormalization,
        StringprepCheckUnassigned, Stringprep_profile_flags(StringprepSkipNormalization | StringprepCheckUnassigned) };
    const Stringprep_profile_flags flags = flagChoices[(selector >> 2) & 3];
    for (const Stringprep_profiles *p = stringprep_profiles; p->name; ++p) {
        QString work = text;
        const qint32 rc = stringprep(work, flags, p->profile);
        if (rc != StringprepOk)
            check(work == text); // untouched on failure
    }
    return 0;
}

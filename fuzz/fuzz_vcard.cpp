// Contact cards as they come from a server or a cache file: the input is read as an XML
// document and its document element handed to each card reader in turn. A reader writes
// what it read and reads that again; the second writing must equal the first, and an
// empty card must write nothing.
#include "fuzzsupport.h"

#include <vcard.h>
#include <xmlprint.h>

#include <QtXml/QDomDocument>

#include <cstdio>
#include <cstdlib>

using namespace XMPP;

namespace {

#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_vcard: invariant at line %d broken\n", line);
        std::abort();
    }
}

void readVCardTemp(const QDomElement &e)
{
    const VCard card = VCard::fromXml(e);
    (void)card.birthdayDate();
    if (card.isNull())
        return;

    QDomDocument doc;
    const QDomElement first = card.toXml(&doc);
    check(card.isEmpty() == first.firstChildElement().isNull());

    QDomDocument again;
    const QDomElement second = VCard::fromXml(first).toXml(&again);
    check(xmlToString(first) == xmlToString(second));
}

// Every reader of a card format gets the same element.
using Reader = void (*)(const QDomElement &);
const Reader readers[] = { readVCardTemp };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KivoraFuzz::initialise();
    QDomDocument doc;
    if (!doc.setContent(KivoraFuzz::bytes(data, size), true))
        return 0;
    const QDomElement root = doc.documentElement();
    for (Reader read : readers)
        read(root);
    return 0;
}

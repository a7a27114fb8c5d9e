// Contact cards as they come from a server or a cache file: the input is read as an XML
// document and its document element handed to each card reader in turn. A reader writes
// what it read and reads that again; the second writing must equal the first, and an
// empty card must write nothing. Conversions between the forms leave their input as it
// was.
#include "fuzzsupport.h"

#include <vcard.h>
#include <vcard4.h>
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

QString writtenTemp(const VCard &card)
{
    QDomDocument doc;
    return xmlToString(card.toXml(&doc));
}

QString written4(const VCard4 &card)
{
    QDomDocument doc;
    return xmlToString(card.toXmlElement(doc));
}

// A card converted there and back converts the same way again.
void checkConversionSettles(const VCard &temp)
{
    const VCard back = VCard4::fromVCard(temp).toVCard();
    check(!back.isNull());
    check(writtenTemp(VCard4::fromVCard(back).toVCard()) == writtenTemp(back));
}

void readVCard4(const QDomElement &e)
{
    const VCard4 card = VCard4::fromXmlElement(e);
    check(!card.isNull());
    (void)preferredPhotoData(card.photo());

    QDomDocument doc;
    const QDomElement first = card.toXmlElement(doc);
    check(!card.isEmpty() || first.firstChildElement().isNull());

    // A reference with a capitalised scheme ("DATA:...") is written as a "data:" URI, which
    // reads back as inline data; from the second writing on the form must be settled.
    QDomDocument again;
    const QDomElement second = VCard4(first).toXmlElement(again);
    QDomDocument third;
    check(xmlToString(second) == xmlToString(VCard4(second).toXmlElement(third)));

    const VCard temp = card.toVCard();
    check(!temp.isNull());
    check(xmlToString(first) == written4(card));
    checkConversionSettles(temp);
}

void convertVCardTemp(const QDomElement &e)
{
    const VCard temp = VCard::fromXml(e);
    if (temp.isNull())
        return;
    const QString tempBefore = writtenTemp(temp);
    const VCard4 card = VCard4::fromVCard(temp);
    check(!card.isNull());
    check(writtenTemp(temp) == tempBefore);

    QDomDocument doc;
    const QDomElement first = card.toXmlElement(doc);
    check(xmlToString(first) == written4(VCard4(first)));
    checkConversionSettles(temp);
}

// Every reader of a card format gets the same element.
using Reader = void (*)(const QDomElement &);
const Reader readers[] = { readVCardTemp, readVCard4, convertVCardTemp };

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

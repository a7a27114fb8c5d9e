/*
 * Reads the text of a document prolog token by token and builds a new document from the values of
 * its declaration and DOCTYPE, so the received markup itself is not copied. The result is written
 * only at the very end; on failure the caller is left with an empty document and false.
 */
#include "sxeprolog.h"

#include <QtCore/QXmlStreamReader>
#include <QtXml/QDomImplementation>

namespace SxeProlog {

bool parse(const QString &text, QDomDocument *document)
{
    *document = QDomDocument();
    if (text.size() > maxLength)
        return false;
    // The reader stops at the end of a prolog with an error; a closing element of our own
    // marks where the prolog ended.
    QXmlStreamReader reader(text + QStringLiteral("<end/>"));
    QString version;
    QString encoding;
    bool declaration = false;
    QString name;
    QString publicId;
    QString systemId;
    bool doctype = false;
    bool ended = false;
    while (!ended && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            // The reader reports a document start even when the text has no declaration; only a
            // declaration gives a version.
            declaration = !reader.documentVersion().isEmpty();
            version = reader.documentVersion().toString();
            encoding = reader.documentEncoding().toString();
            break;
        case QXmlStreamReader::DTD:
            // An internal subset, entities and notations are refused, and both identifiers are
            // required: a bare "<!DOCTYPE html>" fails here.
            if (doctype || reader.text().contains(QLatin1Char('[')) || !reader.entityDeclarations().isEmpty()
                || !reader.notationDeclarations().isEmpty() || reader.dtdPublicId().isEmpty()
                || reader.dtdSystemId().isEmpty())
                return false;
            doctype = true;
            name = reader.dtdName().toString();
            publicId = reader.dtdPublicId().toString();
            systemId = reader.dtdSystemId().toString();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                return false;
            break;
        case QXmlStreamReader::StartElement:
            ended = true;
            break;
        default:
            return false;
        }
    }
    if (!ended || reader.hasError())
        return false;
    QDomImplementation implementation;
    QDomDocument built = doctype ? implementation.createDocument(
                             QString(), QString(), implementation.createDocumentType(name, publicId, systemId))
                                 : QDomDocument();
    if (declaration) {
        // Version 1.0 with encoding UTF-8 gives version="1.0" encoding="UTF-8".
        QString data = QStringLiteral("version=\"%1\"").arg(version);
        if (!encoding.isEmpty())
            data += QStringLiteral(" encoding=\"%1\"").arg(encoding);
        const QDomProcessingInstruction xml = built.createProcessingInstruction(QStringLiteral("xml"), data);
        // XML allows nothing ahead of the declaration, so it goes before the first child.
        built.insertBefore(xml, built.firstChild());
    }
    *document = built;
    return true;
}

} // namespace SxeProlog

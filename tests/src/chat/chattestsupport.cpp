#include "chattestsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtXml/QDomElement>

namespace {

const QString dataDir = [] {
    const QString dir
        = QDir::tempPath() + QStringLiteral("/kivora-tst-chat-") + QString::number(QCoreApplication::applicationPid());
    qputenv("KIVDATADIR", dir.toLocal8Bit());
    return dir;
}();

} // namespace

QString chatTestDataDir()
{
    return dataDir;
}

QString linesOf(const QDomElement &element)
{
    QString out;
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // Blank text between elements is only the sender's indentation.
        if (node.isText() && !node.toText().data().trimmed().isEmpty())
            out += node.toText().data();
        else if (node.isElement())
            out += node.toElement().tagName() == QLatin1String("br") ? QStringLiteral("\n") : linesOf(node.toElement());
    }
    return out;
}

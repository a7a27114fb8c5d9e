// The option-file readers fed a file: the document form (as loadOptions reads options.xml)
// and the streaming OptionsTreeReader, with every value type. What was read is written back
// and read again, and the second tree must hold the same options with the same values
// whenever the two forms promise that: always for a tree the document form read, and for
// the streaming form on its own. A tree the streaming form read may hold what only that form
// keeps (an unreadable list item stays in the list), so across forms it is only re-read.
//
// Input: byte 0 picks the reader (bit 0: streaming), the writer (bit 1: streaming) and the
// reader of the written file (bit 2: streaming); the rest is the file.

#include "fuzzsupport.h"

#include <optionstree.h>
#include <optionstreereader.h>
#include <optionstreewriter.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeySequence>
#include <QtXml/QDomDocument>

#include <cstdio>

namespace {

QString optionsFile;

bool readInto(OptionsTree *tree, const QByteArray &bytes, bool streamed)
{
    if (streamed) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        OptionsTreeReader reader(tree);
        return reader.readDocument(&buffer);
    }
    // As AtomicXmlFile loads a document: no namespace processing, any error fails.
    QDomDocument document;
    QString error;
    document.setContent(bytes, false, &error);
    if (!error.isEmpty())
        return false;
    return tree->loadOptionsElement(document.documentElement(), QStringLiteral("options"));
}

QByteArray write(const OptionsTree &tree, bool streamed)
{
    if (streamed) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        OptionsTreeWriter writer(&tree);
        writer.setName(QStringLiteral("options"));
        writer.setNameSpace(QStringLiteral("http://kivora.im/options"));
        writer.setVersion(QStringLiteral("1.0"));
        writer.writeDocument(&buffer);
        return bytes;
    }
    // The document form only saves to a file: one fixed file for the whole run.
    if (!tree.saveOptions(
            optionsFile, QStringLiteral("options"), QStringLiteral("http://kivora.im/options"), QStringLiteral("1.0")))
        abort();
    QFile file(optionsFile);
    if (!file.open(QIODevice::ReadOnly))
        abort();
    return file.readAll();
}

// A value as text that compares what the file format keeps of it.
QString describe(const QVariant &value)
{
    QString out = QString::fromLatin1(value.typeName()) + QLatin1Char(':');
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        for (const QVariant &item : list)
            out += QLatin1Char('[') + describe(item) + QLatin1Char(']');
        break;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out += QLatin1Char('{') + it.key() + QLatin1Char('=') + describe(it.value()) + QLatin1Char('}');
        break;
    }
    case QMetaType::QStringList:
        out += value.toStringList().join(QChar(0x1f));
        break;
    case QMetaType::QByteArray:
        out += QString::fromLatin1(value.toByteArray().toHex());
        break;
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        out += QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
        break;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        out += QStringLiteral("%1,%2,%3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        break;
    }
    case QMetaType::QColor: {
        const QColor c = value.value<QColor>();
        out += c.isValid() ? c.name(QColor::HexArgb) : QStringLiteral("invalid");
        break;
    }
    case QMetaType::QKeySequence: {
        // The file keeps the portable text; Qt may read some texts into a sequence whose own
        // text reads back differently (a key it cannot name), so compare that text read once more.
        const QString text = value.value<QKeySequence>().toString(QKeySequence::PortableText);
        out += QKeySequence::fromString(text, QKeySequence::PortableText).toString(QKeySequence::PortableText);
        break;
    }
    default:
        out += value.toString();
        break;
    }
    return out;
}

QStringList describe(const OptionsTree &tree)
{
    QStringList names = tree.childOptionNames(QString(), false, false);
    names.sort();
    QStringList out;
    for (const QString &name : std::as_const(names))
        out += name + QLatin1Char('=') + describe(tree.getOption(name));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The program reads its options with a GUI application running (key sequences, colours).
    static int argc = 1;
    static char name[] = "fuzz_options";
    static char *argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
    KivoraFuzz::initialise();
    static QTemporaryDir dir;
    optionsFile = dir.filePath(QStringLiteral("options.xml"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 selector = data[0];
    const QByteArray input = KivoraFuzz::bytes(data + 1, size - 1);

    OptionsTree first;
    if (!readInto(&first, input, selector & 0x01))
        return 0;
    const QByteArray written = write(first, selector & 0x02);

    const bool firstStreamed = selector & 0x01;
    const bool secondStreamed = selector & 0x04;
    OptionsTree second;
    if (!readInto(&second, written, secondStreamed)) {
        // The streaming reader refuses what the document reader lets through (an
        // undeclared prefix on an unknown element); only a file its own reader cannot
        // load again is a fault.
        if (secondStreamed && !firstStreamed)
            return 0;
        fprintf(stderr, "written options do not read back:\n%s\n", written.constData());
        abort();
    }
    if (firstStreamed && (selector & 0x06) != 0x06)
        return 0;
    const QStringList before = describe(first);
    const QStringList after = describe(second);
    if (before != after) {
        for (const QString &line : before)
            if (!after.contains(line))
                fprintf(stderr, "read:    %s\n", qPrintable(line));
        for (const QString &line : after)
            if (!before.contains(line))
                fprintf(stderr, "re-read: %s\n", qPrintable(line));
        abort();
    }
    return 0;
}

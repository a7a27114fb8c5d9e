/*
 * Saves an XML file by writing a temporary copy, moving the current file to the backup name and
 * then moving the copy into place. Loading tries the same three names in turn until one parses.
 * The DOM and streaming variants share the save() and load() templates, which call back into the
 * private overloads for the work on a single file.
 */
#include "atomicxmlfile.h"

#include "privatefiles.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>

AtomicXmlFileReader::~AtomicXmlFileReader() = default;

AtomicXmlFileWriter::~AtomicXmlFileWriter() = default;

AtomicXmlFile::AtomicXmlFile(const QString &fileName)
    : fileName_(fileName)
{
}

QString AtomicXmlFile::tempFileName() const
{
    return fileName_ + QLatin1String(".temp");
}

QString AtomicXmlFile::backupFileName() const
{
    return fileName_ + QLatin1String(".backup");
}

// The order decides what load() returns. The main file comes first; the temporary one holds the
// newest content if a save stopped between its renames; the backup is the previous version.
QStringList AtomicXmlFile::candidates() const
{
    return { fileName_, tempFileName(), backupFileName() };
}

// Counts a file that survives only under its temporary or backup name, since load() can still read
// it. It does not check that any of them parses.
bool AtomicXmlFile::exists(const QString &fileName)
{
    const AtomicXmlFile file(fileName);
    const QStringList names = file.candidates();
    for (const QString &name : names) {
        if (QFile::exists(name))
            return true;
    }
    return false;
}

bool AtomicXmlFile::saveDocument(QDomDocument document) const
{
    return save([&](const QString &name) { return saveDocument(document, name); });
}

bool AtomicXmlFile::saveDocument(AtomicXmlFileWriter *writer) const
{
    return save([&](const QString &name) { return saveDocument(writer, name); });
}

template<typename WriteTemp> bool AtomicXmlFile::save(WriteTemp writeTemp) const
{
    const QString temp = tempFileName();
    const QString backup = backupFileName();

    // A save cut off between its two renames leaves its complete content only in the
    // temporary file; move it into place first so this save cannot overwrite it.
    if (!QFile::exists(fileName_) && QFile::exists(temp) && !QFile::rename(temp, fileName_)) {
        qWarning("AtomicXmlFile::saveDocument(): Unable to rename '%s' to '%s'.", QFile::encodeName(temp).constData(),
            QFile::encodeName(fileName_).constData());
        return false;
    }

    // Until this succeeds, the main file and the backup stay as they are, so a full drive costs
    // only the new content.
    if (!writeTemp(temp)) {
        qWarning("AtomicXmlFile::saveDocument(): Unable to save '%s'. Possibly drive is full.",
            QFile::encodeName(temp).constData());
        return false;
    }

    if (QFile::exists(fileName_)) {
        // QFile::rename() does not overwrite an existing target, so the old backup has to go
        // first. For the same reason the main file must be moved away before the temporary one can
        // take its name.
        if (QFile::exists(backup))
            QFile::remove(backup);
        if (!QFile::rename(fileName_, backup)) {
            qWarning("AtomicXmlFile::saveDocument(): Unable to rename '%s' to '%s'.",
                QFile::encodeName(fileName_).constData(), QFile::encodeName(backup).constData());
            return false;
        }
    }

    // If this fails, the new content remains in the temporary file and the old in the backup. The
    // next load finds the first, and the next save moves it into place before writing.
    if (!QFile::rename(temp, fileName_)) {
        qWarning("AtomicXmlFile::saveDocument(): Unable to rename '%s' to '%s'.", QFile::encodeName(temp).constData(),
            QFile::encodeName(fileName_).constData());
        return false;
    }
    // The backup is the file an older version may have written open to all.
    PrivateFiles::tighten(backup);
    return true;
}

bool AtomicXmlFile::saveDocument(const QDomDocument &document, const QString &fileName) const
{
    QFile file(fileName);
    if (!PrivateFiles::open(&file, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    document.save(stream, 1);
    // Text still buffered in the stream must reach the file before its error state is read, and
    // flushing the file brings out a write error while it can still be reported.
    stream.flush();
    const bool ok = file.error() == QFileDevice::NoError && file.flush();
    file.close();
    return ok;
}

bool AtomicXmlFile::saveDocument(AtomicXmlFileWriter *writer, const QString &fileName) const
{
    QFile file(fileName);
    if (!PrivateFiles::open(&file, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (!writer->writeDocument(&file))
        return false;
    return file.error() == QFileDevice::NoError;
}

bool AtomicXmlFile::loadDocument(QDomDocument *document) const
{
    return load(document);
}

bool AtomicXmlFile::loadDocument(AtomicXmlFileReader *reader) const
{
    return load(reader);
}

AtomicXmlFile::CandidateRead AtomicXmlFile::loadDocument(QDomDocument *document, const QString &fileName) const
{
    QFile file(fileName);
    if (!file.exists())
        return CandidateRead::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return CandidateRead::Unopenable;
    QString errorMessage;
    // Namespace processing is off, so prefixed tags keep their names as written. The error message
    // decides between Loaded and Unreadable.
    document->setContent(&file, false, &errorMessage);
    return errorMessage.isEmpty() ? CandidateRead::Loaded : CandidateRead::Unreadable;
}

AtomicXmlFile::CandidateRead AtomicXmlFile::loadDocument(AtomicXmlFileReader *reader, const QString &fileName) const
{
    QFile file(fileName);
    if (!file.exists())
        return CandidateRead::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return CandidateRead::Unopenable;
    // The same reader object is passed on for each candidate, so readDocument() has to start
    // afresh on the device it gets, whatever state a failed attempt left behind.
    if (reader->readDocument(&file))
        return CandidateRead::Loaded;
    qWarning("Parse error in file %s at line %d, column %d:\n%s", QFile::encodeName(fileName).constData(),
        int(reader->lineNumber()), int(reader->columnNumber()), qPrintable(reader->errorString()));
    return CandidateRead::Unreadable;
}

// Stops at the first candidate that parses. With a broken main file, no temporary one and a good
// backup, it deletes the main file and returns true with the backup's content.
template<typename Source> bool AtomicXmlFile::load(Source source) const
{
    const QStringList names = candidates();
    for (const QString &name : names) {
        switch (loadDocument(source, name)) {
        case CandidateRead::Loaded:
            return true;
        case CandidateRead::Missing:
            break;
        case CandidateRead::Unopenable:
            // It may be readable again later (permissions, a lock): never throw the user's file away for that.
            qWarning("AtomicXmlFile::loadDocument(): Unable to open '%s'.", QFile::encodeName(name).constData());
            break;
        case CandidateRead::Unreadable:
            // Besides being useless, a broken main file left here would be renamed over the good
            // backup by the next save. The candidate is already closed at this point, as its QFile
            // ended with loadDocument().
            QFile::remove(name);
            break;
        }
    }
    return false;
}

#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

class QDomDocument;
class QIODevice;

// Lets a streaming reader load through the same candidate files as a DOM document.
class AtomicXmlFileReader : public QXmlStreamReader {
public:
    virtual ~AtomicXmlFileReader();
    virtual bool readDocument(QIODevice *device) = 0;
};

// Lets a streaming writer save through the same temporary-file steps as a DOM document.
class AtomicXmlFileWriter : public QXmlStreamWriter {
public:
    virtual ~AtomicXmlFileWriter();
    virtual bool writeDocument(QIODevice *device) = 0;
};

// Saves an XML file through "<name>.temp" and "<name>.backup" so that an interrupted save
// never leaves the only copy half-written, and loads the first readable of the three.
class AtomicXmlFile {
public:
    explicit AtomicXmlFile(const QString &fileName);

    bool saveDocument(QDomDocument document) const;
    bool saveDocument(AtomicXmlFileWriter *writer) const;
    bool loadDocument(QDomDocument *document) const;
    bool loadDocument(AtomicXmlFileReader *reader) const;

    static bool exists(const QString &fileName);

private:
    bool saveDocument(const QDomDocument &document, const QString &fileName) const;
    bool saveDocument(AtomicXmlFileWriter *writer, const QString &fileName) const;
    enum class CandidateRead { Loaded, Missing, Unopenable, Unreadable };
    CandidateRead loadDocument(QDomDocument *document, const QString &fileName) const;
    CandidateRead loadDocument(AtomicXmlFileReader *reader, const QString &fileName) const;

    template<typename WriteTemp> bool save(WriteTemp writeTemp) const;
    template<typename Source> bool load(Source source) const;

    QString tempFileName() const;
    QString backupFileName() const;
    QStringList candidates() const;

    QString fileName_;
};

#pragma once

#include "atomicxmlfile.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

class OptionsTree;
class VariantTree;

// Reads an option file token by token straight into an option tree, without a DOM document.
class OptionsTreeReader : public AtomicXmlFileReader {
public:
    explicit OptionsTreeReader(OptionsTree *options);
    ~OptionsTreeReader() override;

    bool readDocument(QIODevice *device) override;

private:
    void readTree(VariantTree *tree);
    QVariant readValue(const QString &type);
    QStringList readStringList();
    QVariantList readVariantList();
    QVariantMap readVariantMap();
    QRect readRect();
    QSize readSize();
    void copyElement(QXmlStreamWriter *writer);

    OptionsTree *target;
    QString lastUnrecognisedElementText;
};

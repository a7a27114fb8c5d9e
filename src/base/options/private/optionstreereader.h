#pragma once

#include "typedvalues.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

class OptionsTree;
class VariantTree;

// Reads an option file token by token straight into an option tree, without a DOM document.
class OptionsTreeReader : public TypedValueReader {
public:
    explicit OptionsTreeReader(OptionsTree *options);
    ~OptionsTreeReader() override;

    bool readDocument(QIODevice *device) override;

protected:
    // Kept as text, so that a later save writes the element back unchanged.
    QVariant readUnknownValue(const QString &type) override;

private:
    void readTree(VariantTree *tree);
    void copyElement(QXmlStreamWriter *writer);

    OptionsTree *target;
    QString lastUnrecognisedElementText;
};

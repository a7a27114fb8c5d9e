#pragma once

#include "typedvalues.h"

#include <QtCore/QString>

class OptionsTree;
class VariantTree;

// Writes an option tree as an option file token by token, without a DOM document.
class OptionsTreeWriter : public TypedValueWriter {
public:
    explicit OptionsTreeWriter(const OptionsTree *options);
    ~OptionsTreeWriter() override;

    void setName(const QString &configName);
    void setNameSpace(const QString &configNameSpace);
    void setVersion(const QString &configVersion);

    bool writeDocument(QIODevice *device) override;

private:
    void writeTree(const VariantTree *tree);
    // Opens the element of one node of the tree, with the node's comment.
    void writeNodeStart(const VariantTree *tree, const QString &name);
    void writeUnrecognisedElement(const QString &text);
    void copyElement(QXmlStreamReader *reader);

    const OptionsTree *target;
    QString configName;
    QString configNameSpace;
    QString configVersion;
};

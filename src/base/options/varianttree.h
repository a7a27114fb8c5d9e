#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtXml/QDomDocumentFragment>

class QDomDocument;
class QKeySequence;
class QDomElement;

// The store under every option tree: named levels holding typed values, child levels and
// comments, addressed by dotted paths, read from and written to the option-file XML format.
class VariantTree : public QObject {
    Q_OBJECT

public:
    explicit VariantTree(QObject *parent = nullptr);
    ~VariantTree() override;

    QVariant getValue(const QString &path) const;
    void setValue(const QString &path, const QVariant &value);
    bool remove(const QString &path, bool internalNodes = false);
    bool isInternalNode(const QString &path) const;
    QStringList getChildNames(const QString &path = QString(), bool direct = false, bool internalNodes = false) const;
    QString getComment(const QString &path) const;

    static bool isValidNodeName(const QString &name);

    void fromXml(const QDomElement &element);
    void toXml(QDomDocument &document, QDomElement &element) const;

    static QVariant elementToVariant(const QDomElement &element);
    static void variantToElement(const QVariant &value, QDomElement &element);
    // The key sequence an option file's text stands for. A text whose sequence would not
    // read back as itself once written (stray commas among broken key names) gives the
    // sequence it settles on, so a shortcut saved again stays what was loaded.
    static QKeySequence keySequenceFromText(const QString &text);

    // Compared against with variant equality: any invalid variant counts as missing.
    static const QVariant missingValue;

private:
    friend class OptionsTreeReader;
    friend class OptionsTreeWriter;

    QHash<QString, VariantTree *> childTrees;
    QHash<QString, QVariant> values;
    QHash<QString, QString> comments;
    QHash<QString, QDomDocumentFragment> unrecognisedElements;
    QHash<QString, QString> unrecognisedElementTexts;
};

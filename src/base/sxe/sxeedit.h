#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtXml/QDomDocument>

// One change to one node of a shared document: its creation, a change of its place, name
// or data, or its removal. Owned by the record it belongs to.
class SxeEdit {
public:
    enum Type { New = 0, Record = 1, Remove = 2 };

    // The namespace of every element of the protocol.
    static QString xmlns() { return QStringLiteral("http://jabber.org/protocol/sxe"); }

    virtual ~SxeEdit();
    virtual Type type() const = 0;
    virtual QDomElement xml(QDomDocument &doc) const = 0;
    virtual void nullify();

    QString rid() const { return rid_; }
    bool remote() const { return remote_; }
    bool isNull() const { return null_; }

    // The order in which a record applies its edits.
    bool operator<(const SxeEdit &other) const;
    // Whether an edit that follows this one makes it obsolete.
    bool supersededBy(const SxeEdit &next) const;

protected:
    SxeEdit(const QString &rid, bool remote);

    QString rid_;
    bool remote_;
    bool null_ = false;
};

class SxeNewEdit : public SxeEdit {
public:
    SxeNewEdit(const QDomElement &element, bool remote);
    SxeNewEdit(const QString &rid, const QDomNode &node, const QString &parent, double primaryWeight, bool remote);

    Type type() const override { return New; }
    QDomElement xml(QDomDocument &doc) const override;

    QDomNode::NodeType nodeType() const;
    QString typeName() const { return typeName_; }
    QString parent() const { return parent_; }
    double primaryWeight() const { return primaryWeight_; }
    QString ns() const { return ns_; }
    QString name() const { return name_; }
    QString chdata() const { return chdata_; }

private:
    QString typeName_;
    QString parent_;
    double primaryWeight_ = 0;
    QString ns_;
    QString name_;
    QString chdata_;
};

class SxeRecordEdit : public SxeEdit {
public:
    enum Key { Parent, PrimaryWeight, Name, Chdata, ReplaceFrom, ReplaceN, PiTarget, PiData };

    SxeRecordEdit(const QDomElement &element, bool remote);
    SxeRecordEdit(const QString &rid, int version, const QHash<Key, QString> &changes, bool remote);

    Type type() const override { return Record; }
    QDomElement xml(QDomDocument &doc) const override;
    void nullify() override;

    int version() const { return version_; }
    QList<Key> keys() const { return changes_.keys(); }
    QString value(Key key) const { return changes_.value(key); }
    static QString keyName(Key key);

private:
    int version_ = 0;
    QHash<Key, QString> changes_;
};

class SxeRemoveEdit : public SxeEdit {
public:
    SxeRemoveEdit(const QDomElement &element, bool remote);
    SxeRemoveEdit(const QString &rid, bool remote);

    Type type() const override { return Remove; }
    QDomElement xml(QDomDocument &doc) const override;
};

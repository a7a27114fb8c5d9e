#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

// The process-wide table of general and specific activities with their element names
// and translated display texts. Built on first use on the GUI thread; it lives as long
// as the application object.
class ActivityCatalog : public QObject {
    Q_OBJECT
public:
    class Entry {
    public:
        Entry() = default;
        Entry(qint32 type, qint32 specificType, const QString &value, const QString &text);

        qint32 type() const { return type_; }
        qint32 specificType() const { return specificType_; }
        QString value() const { return value_; }
        QString text() const { return text_; }

    private:
        qint32 type_ = 0;
        qint32 specificType_ = 0;
        QString value_;
        QString text_;
    };

    static ActivityCatalog *instance();
    ~ActivityCatalog() override;

    // Each general row followed by its specific rows; "other" last.
    QList<Entry> entries() const;

    // The first matching row of entries(), or the empty entry.
    Entry findEntryByType(qint32 type) const;
    Entry findEntryBySpecificType(qint32 specificType) const;
    Entry findEntryByValue(const QString &value) const;
    Entry findEntryByText(const QString &text) const;

private:
    explicit ActivityCatalog(QObject *parent);

    QList<Entry> *entries_;
};

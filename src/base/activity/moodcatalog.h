#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

// The process-wide table of moods: type, element name and translated display text.
// Built on first use on the GUI thread; it lives as long as the application object.
class MoodCatalog : public QObject {
    Q_OBJECT
public:
    class Entry {
    public:
        Entry() = default;
        Entry(qint32 type, const QString &value, const QString &text);

        qint32 type() const { return type_; }
        QString value() const { return value_; }
        QString text() const { return text_; }

    private:
        qint32 type_ = 0;
        QString value_;
        QString text_;
    };

    static MoodCatalog *instance();
    ~MoodCatalog() override;

    // In the locale's order of the display texts, with "Else" (undefined) last.
    QList<Entry> entries() const;

    // The first matching row of entries(), or the empty entry.
    Entry findEntryByType(qint32 type) const;
    Entry findEntryByValue(const QString &value) const;
    Entry findEntryByText(const QString &text) const;

private:
    explicit MoodCatalog(QObject *parent);

    QList<Entry> *entries_;
};

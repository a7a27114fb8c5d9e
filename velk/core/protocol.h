#pragma once

#include <QtCore/QString>

namespace XMPP {

extern const QString hashesNS;
extern const QString vcard4NS;
extern const QString simsNS;
extern const QString referenceNS;
extern const QString delayNS;
extern const QString forwardNS;
extern const QString jingleErrorsNS;
extern const QString jingleNS;
extern const QString audioAmplitudesNS;
extern const QString amplitudesTag;
extern const QString dateTag;
extern const QString descTag;
extern const QString mediaTypeTag;
extern const QString nameTag;
extern const QString rangeTag;
extern const QString sizeTag;
extern const QString thumbnailTag;
extern const QString fileDescriptionNS;
extern const QString checksumTag;
extern const QString receivedTag;
extern const QString carbonsNS;
extern const QString jingleIceNS;
extern const QString jingleDtlsNS;
extern const QString jingleS5BNS;
extern const QString jingleIbbNS;

// A fixed table between wire names and the integers the code stores.
// Look-ups scan from the first row and take the first exact match.
class ConditionTable {
public:
    struct Row {
        const char *name;
        int value;
    };

    constexpr ConditionTable(const Row *rows, int count)
        : m_rows(rows)
        , m_count(count)
    {
    }

    // False when no row has the name (compared exactly, case-sensitively).
    bool valueForName(QStringView name, int *value) const;
    // A null string when no row has the value.
    QString nameForValue(int value) const;

    int size() const { return m_count; }
    const Row &row(int i) const { return m_rows[i]; }

private:
    const Row *m_rows;
    int m_count;
};

extern const ConditionTable stanzaErrorConditions; // values from 1
extern const ConditionTable stanzaErrorTypes; // values from 1
extern const ConditionTable saslConditions; // values from 0
extern const ConditionTable streamConditions; // values from 0

} // namespace XMPP

#pragma once

#include <QtWidgets/QFrame>

// The panel of type check boxes that hangs off an address field: one box per bit of the
// mask it is given, each carrying its bit in the property "addrtype".
class AddressTypeDlg : public QFrame {
    Q_OBJECT

public:
    enum Type {
        Home = 0x1,
        Work = 0x2,
        Postal = 0x4,
        Parcel = 0x8,
        Domestic = 0x10,
        International = 0x20,
        Preferred = 0x40,
        Voice = 0x80,
        Fax = 0x100,
        Pager = 0x200,
        VoiceMessage = 0x400,
        Cell = 0x800,
        Video = 0x1000,
        Bbs = 0x2000,
        Modem = 0x4000,
        Isdn = 0x8000,
        Pcs = 0x10000,
        Internet = 0x20000,
        X400 = 0x40000
    };

    AddressTypeDlg(int mask, QWidget *parent = nullptr);

    // The OR of the bits of the checked boxes.
    int checkedTypes() const;
    // Checks exactly the boxes whose bits are in types.
    void setCheckedTypes(int types);

    struct TypeEntry {
        const char *label;
        int type;
    };
    static const QList<TypeEntry> &typeTable();
};

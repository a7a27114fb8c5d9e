#include "addresstypedlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QVBoxLayout>

namespace {

const char addressTypeProperty[] = "addrtype";

} // namespace

const QList<AddressTypeDlg::TypeEntry> &AddressTypeDlg::typeTable()
{
    // Standard abbreviations stay as they are in every language.
    static const QList<TypeEntry> table {
        { QT_TR_NOOP("Preferred"), Preferred },
        { QT_TR_NOOP("Home"), Home },
        { QT_TR_NOOP("Work"), Work },
        { QT_TR_NOOP("Postal"), Postal },
        { QT_TR_NOOP("Parcel"), Parcel },
        { QT_TR_NOOP("Domestic"), Domestic },
        { QT_TR_NOOP("International"), International },
        { QT_TR_NOOP("Voice"), Voice },
        { QT_TR_NOOP("Fax"), Fax },
        { QT_TR_NOOP("Pager"), Pager },
        { QT_TR_NOOP("Voice Message"), VoiceMessage },
        { QT_TR_NOOP("Cell"), Cell },
        { QT_TR_NOOP("Video"), Video },
        { "BBS", Bbs },
        { QT_TR_NOOP("Modem"), Modem },
        { "ISDN", Isdn },
        { "PCS", Pcs },
        { "", Internet },
        { "X.400", X400 },
    };
    return table;
}

AddressTypeDlg::AddressTypeDlg(int mask, QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    static const QList<int> untranslated { Bbs, Isdn, Pcs, Internet, X400 };
    for (const TypeEntry &entry : typeTable()) {
        if (!(mask & entry.type))
            continue;
        const QString label = untranslated.contains(entry.type) ? QString::fromLatin1(entry.label) : tr(entry.label);
        auto *box = new QCheckBox(label, this);
        box->setProperty(addressTypeProperty, entry.type);
        layout->addWidget(box);
    }
}

int AddressTypeDlg::checkedTypes() const
{
    int types = 0;
    for (const QCheckBox *box : findChildren<QCheckBox *>()) {
        if (box->isChecked())
            types |= box->property(addressTypeProperty).toInt();
    }
    return types;
}

void AddressTypeDlg::setCheckedTypes(int types)
{
    for (QCheckBox *box : findChildren<QCheckBox *>())
        box->setChecked(types & box->property(addressTypeProperty).toInt());
}

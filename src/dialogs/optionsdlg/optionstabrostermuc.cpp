#include "optionstabrostermuc.h"

#include "kivoptions.h"
#include "optionseditorhelpers.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

using OptionsEditorHelpers::namedCheckBox;

// The form of the page, built in code with the object names the tests look for.
class OptRosterMucUI : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(OptRosterMuc)

public:
    explicit OptRosterMucUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptRosterMuc"));
        auto *layout = new QVBoxLayout(this);
        layout->setObjectName(QStringLiteral("verticalLayout"));
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);

        ck_disableScrollbar = namedCheckBox(QStringLiteral("ck_disableScrollbar"), tr("Disable scrollbar"), this);
        ck_disableScrollbar->setToolTip(tr("Hides scrollbar in the roster widget."));
        ck_rosterAtLeft = namedCheckBox(QStringLiteral("ck_rosterAtLeft"), tr("Place groupchat roster at left"), this);
        layout->addWidget(ck_disableScrollbar);
        layout->addWidget(ck_rosterAtLeft);

        gb_icons = new QGroupBox(tr("Icons"), this);
        gb_icons->setObjectName(QStringLiteral("gb_icons"));
        auto *icons = new QGridLayout(gb_icons);
        icons->setObjectName(QStringLiteral("gridLayout"));
        icons->setSpacing(6);
        icons->setContentsMargins(11, 11, 11, 11);
        ck_showStatusIcons = namedCheckBox(QStringLiteral("ck_showStatusIcons"), tr("Status"), gb_icons);
        ck_showStatusIcons->setToolTip(tr("Show icon if contact status like online, away and others."));
        ck_showClientIcons = namedCheckBox(QStringLiteral("ck_showClientIcons"), tr("Clients"), gb_icons);
        ck_showClientIcons->setToolTip(tr("Show icon of user client"));
        ck_showAffiliationIcons
            = namedCheckBox(QStringLiteral("ck_showAffiliationIcons"), tr("Affiliations"), gb_icons);
        ck_showAffiliationIcons->setToolTip(tr("Show who is the boss and who is nothing"));
        ck_showAvatarIcons = namedCheckBox(QStringLiteral("ck_showAvatarIcons"), tr("Avatars"), gb_icons);
        ck_showAvatarIcons->setToolTip(tr("Show avatars in roster"));
        icons->addWidget(ck_showStatusIcons, 0, 0);
        icons->addWidget(ck_showClientIcons, 0, 1);
        icons->addWidget(ck_showAffiliationIcons, 0, 2);
        icons->addWidget(ck_showAvatarIcons, 0, 3);
        layout->addWidget(gb_icons);

        gb_avatarsSettings = new QGroupBox(tr("Avatar settings"), this);
        gb_avatarsSettings->setObjectName(QStringLiteral("gb_avatarsSettings"));
        auto *avatars = new QVBoxLayout(gb_avatarsSettings);
        avatars->setObjectName(QStringLiteral("verticalLayout_2"));
        avatars->setSpacing(6);
        avatars->setContentsMargins(11, 11, 11, 11);
        auto *row = new QHBoxLayout;
        row->setObjectName(QStringLiteral("horizontalLayout"));
        row->setSpacing(6);
        lbl_avatarsSize = new QLabel(tr("Size"), gb_avatarsSettings);
        lbl_avatarsSize->setObjectName(QStringLiteral("lbl_avatarsSize"));
        sb_avatarsSize = spin(QStringLiteral("sb_avatarsSize"), 8, 64);
        lbl_avatarsSize->setBuddy(sb_avatarsSize);
        lbl_avatarsRadius = new QLabel(tr("Radius of corners"), gb_avatarsSettings);
        lbl_avatarsRadius->setObjectName(QStringLiteral("lbl_avatarsRadius"));
        sb_avatarsRadius = spin(QStringLiteral("sb_avatarsRadius"), 0, 99);
        lbl_avatarsRadius->setBuddy(sb_avatarsRadius);
        row->addWidget(lbl_avatarsSize);
        row->addWidget(sb_avatarsSize);
        row->addStretch();
        row->addWidget(lbl_avatarsRadius);
        row->addWidget(sb_avatarsRadius);
        avatars->addLayout(row);
        ck_avatarsAtLeft = namedCheckBox(QStringLiteral("ck_avatarsAtLeft"), tr("Left aligned"), gb_avatarsSettings);
        ck_avatarsAtLeft->setToolTip(tr("Align avatars to the left edge of the roster. Otherwise to the right."));
        avatars->addWidget(ck_avatarsAtLeft);
        layout->addWidget(gb_avatarsSettings);
    }

    QCheckBox *ck_disableScrollbar;
    QCheckBox *ck_rosterAtLeft;
    QGroupBox *gb_icons;
    QCheckBox *ck_showStatusIcons;
    QCheckBox *ck_showClientIcons;
    QCheckBox *ck_showAffiliationIcons;
    QCheckBox *ck_showAvatarIcons;
    QGroupBox *gb_avatarsSettings;
    QLabel *lbl_avatarsSize;
    QSpinBox *sb_avatarsSize;
    QLabel *lbl_avatarsRadius;
    QSpinBox *sb_avatarsRadius;
    QCheckBox *ck_avatarsAtLeft;

private:
    QSpinBox *spin(const QString &name, int minimum, int maximum)
    {
        auto *spin = new QSpinBox(gb_avatarsSettings);
        spin->setObjectName(name);
        spin->setRange(minimum, maximum);
        spin->setSuffix(tr("pt"));
        spin->setMaximumWidth(60);
        return spin;
    }
};

OptionsTabRosterMuc::OptionsTabRosterMuc(QObject *parent)
    : OptionsTab(parent, "roster_muc", QByteArray(), tr("Groupchat"), tr("Groupchat roster options"),
        QStringLiteral("kiv/groupChat"))
{
}

OptionsTabRosterMuc::~OptionsTabRosterMuc() = default;

QWidget *OptionsTabRosterMuc::widget()
{
    if (w)
        return nullptr;
    w = new OptRosterMucUI(nullptr);
    connect(w->ck_showAvatarIcons, &QCheckBox::toggled, w->gb_avatarsSettings, &QWidget::setEnabled);
    table.clear();
    table.add({ { w->ck_disableScrollbar, QStringLiteral("options.ui.muc.userlist.disable-scrollbar") },
        { w->ck_rosterAtLeft, QStringLiteral("options.ui.muc.roster-at-left") },
        { w->ck_showAvatarIcons, QStringLiteral("options.ui.muc.userlist.avatars.show") },
        { w->ck_showClientIcons, QStringLiteral("options.ui.muc.userlist.show-client-icons") },
        { w->ck_showStatusIcons, QStringLiteral("options.ui.muc.userlist.show-status-icons") },
        { w->ck_showAffiliationIcons, QStringLiteral("options.ui.muc.userlist.show-affiliation-icons") },
        { w->sb_avatarsSize, QStringLiteral("options.ui.muc.userlist.avatars.size") },
        { w->sb_avatarsRadius, QStringLiteral("options.ui.muc.userlist.avatars.radius") },
        { w->ck_avatarsAtLeft, QStringLiteral("options.ui.muc.userlist.avatars.avatars-at-left") } });
    return w;
}

void OptionsTabRosterMuc::restoreOptions()
{
    if (!w)
        return;
    table.restore(options());
    w->gb_avatarsSettings->setEnabled(w->ck_showAvatarIcons->isChecked());
}

void OptionsTabRosterMuc::applyOptions()
{
    if (!w)
        return;
    table.apply(options());
}

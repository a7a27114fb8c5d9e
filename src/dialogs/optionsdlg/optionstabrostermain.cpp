#include "optionstabrostermain.h"

#include "kivoptions.h"
#include "optionseditorhelpers.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

using OptionsEditorHelpers::namedCheckBox;

namespace {

const QString prefix = QStringLiteral("options.ui.contactlist.");
const QString allClientIconsKey = QStringLiteral("options.ui.contactlist.show-all-client-icons");
const QString hideIntervalKey = QStringLiteral("options.contactlist.autohide-interval");
const QString avatarSizeKey = QStringLiteral("options.ui.contactlist.avatars.size");
const QString avatarRadiusKey = QStringLiteral("options.ui.contactlist.avatars.radius");

} // namespace

// The form of the page, built in code with the object names the tests look for.
class OptRosterMainUI : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(OptRosterMain)

public:
    explicit OptRosterMainUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptRosterMain"));
        auto *layout = new QVBoxLayout(this);
        layout->setObjectName(QStringLiteral("vboxLayout"));
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);

        ck_alwaysOnTop = namedCheckBox(QStringLiteral("ck_alwaysOnTop"), tr("Roster window always on top"), this);
        ck_autoRosterSize = namedCheckBox(QStringLiteral("ck_autoRosterSize"), tr("Auto-resize contact list"), this);
        ck_useleft = namedCheckBox(QStringLiteral("ck_useleft"), tr("Use left-click for menu"), this);
        ck_showMenubar = namedCheckBox(QStringLiteral("ck_showMenubar"), tr("Show menubar"), this);
        ck_disableScrollbar = namedCheckBox(QStringLiteral("ck_disableScrollbar"), tr("Disable scrollbar"), this);
        ck_disableScrollbar->setToolTip(tr("Disables scrollbar in the application window."));
        ck_roster_avatar = namedCheckBox(QStringLiteral("ck_roster_avatar"), tr("Enable roster avatar frame"), this);
        ck_roster_avatar->setToolTip(tr("Enables avatar frame at the top of roster"));
        for (QCheckBox *check :
            { ck_alwaysOnTop, ck_autoRosterSize, ck_useleft, ck_showMenubar, ck_disableScrollbar, ck_roster_avatar })
            layout->addWidget(check);

        auto *hideRow = new QHBoxLayout;
        hideRow->setObjectName(QStringLiteral("hboxLayout"));
        hideRow->setSpacing(6);
        auto *hideLabel = new QLabel(tr("Autohide roster after"), this);
        hideLabel->setObjectName(QStringLiteral("textLabel1"));
        sb_hideInterval = new QSpinBox(this);
        sb_hideInterval->setObjectName(QStringLiteral("sb_hideInterval"));
        sb_hideInterval->setRange(0, 9999);
        hideLabel->setBuddy(sb_hideInterval);
        auto *secondsLabel = new QLabel(tr("seconds (0 - never)"), this);
        secondsLabel->setObjectName(QStringLiteral("textLabel2"));
        hideRow->addWidget(hideLabel);
        hideRow->addWidget(sb_hideInterval);
        hideRow->addWidget(secondsLabel);
        hideRow->addStretch();
        layout->addLayout(hideRow);

        gb_docklet = new QGroupBox(tr("Icons"), this);
        gb_docklet->setObjectName(QStringLiteral("gb_docklet"));
        auto *icons = new QGridLayout(gb_docklet);
        icons->setObjectName(QStringLiteral("gridLayout"));
        icons->setSpacing(6);
        ck_showAvatarIcons = namedCheckBox(QStringLiteral("ck_showAvatarIcons"), tr("Avatars"), gb_docklet);
        ck_showGeoLocationIcons
            = namedCheckBox(QStringLiteral("ck_showGeoLocationIcons"), tr("GeoLocation"), gb_docklet);
        ck_showMoodIcons = namedCheckBox(QStringLiteral("ck_showMoodIcons"), tr("Moods"), gb_docklet);
        ck_showTuneIcons = namedCheckBox(QStringLiteral("ck_showTuneIcons"), tr("Now playing"), gb_docklet);
        ck_showActivityIcons = namedCheckBox(QStringLiteral("ck_showActivityIcons"), tr("Activities"), gb_docklet);
        ck_showClientIcons = namedCheckBox(QStringLiteral("ck_showClientIcons"), tr("Clients"), gb_docklet);
        cb_showAllClientIcons = new QComboBox(gb_docklet);
        cb_showAllClientIcons->setObjectName(QStringLiteral("cb_showAllClientIcons"));
        cb_showAllClientIcons->addItem(tr("all client icons"));
        cb_showAllClientIcons->addItem(tr("only highest priority client icon"));
        ck_showAvatarIcons->setToolTip(tr("Show avatars in roster"));
        ck_showGeoLocationIcons->setToolTip(tr("Show geolocation in roster"));
        ck_showMoodIcons->setToolTip(tr("Show moods in roster"));
        ck_showTuneIcons->setToolTip(tr("Show icon when contact is listening to music"));
        ck_showActivityIcons->setToolTip(tr("Show activities in roster"));
        ck_showClientIcons->setToolTip(tr("Show icon of user client"));
        icons->addWidget(ck_showAvatarIcons, 0, 0);
        icons->addWidget(ck_showGeoLocationIcons, 0, 1);
        icons->addWidget(ck_showMoodIcons, 1, 0);
        icons->addWidget(ck_showTuneIcons, 1, 1);
        icons->addWidget(ck_showActivityIcons, 2, 0);
        icons->addWidget(ck_showClientIcons, 3, 0);
        icons->addWidget(cb_showAllClientIcons, 3, 1);
        layout->addWidget(gb_docklet);

        gb_avatarsSettings = new QGroupBox(tr("Avatar settings"), this);
        gb_avatarsSettings->setObjectName(QStringLiteral("gb_avatarsSettings"));
        auto *avatars = new QVBoxLayout(gb_avatarsSettings);
        avatars->setObjectName(QStringLiteral("vboxLayout1"));
        avatars->setSpacing(6);
        auto spinRow = [&](const QString &name, const QString &text, int maximum, QLabel *&label, QSpinBox *&spin) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            label = new QLabel(text, gb_avatarsSettings);
            label->setObjectName(QStringLiteral("lbl_") + name);
            spin = new QSpinBox(gb_avatarsSettings);
            spin->setObjectName(QStringLiteral("sb_") + name);
            spin->setRange(name == QLatin1String("avatarsSize") ? 8 : 0, maximum);
            spin->setSuffix(tr("pt"));
            spin->setMaximumWidth(60);
            label->setBuddy(spin);
            row->addWidget(label);
            row->addWidget(spin);
            row->addStretch();
            avatars->addLayout(row);
        };
        spinRow(QStringLiteral("avatarsSize"), tr("Size"), 64, lbl_avatarsSize, sb_avatarsSize);
        spinRow(QStringLiteral("avatarsRadius"), tr("Radius of corners"), 99, lbl_avatarsRadius, sb_avatarsRadius);
        ck_avatarsAtLeft
            = namedCheckBox(QStringLiteral("ck_avatarsAtLeft"), tr("Place avatars at left"), gb_avatarsSettings);
        ck_iconOverAvatar = namedCheckBox(
            QStringLiteral("ck_iconOverAvatar"), tr("Place status icon over avatar"), gb_avatarsSettings);
        avatars->addWidget(ck_avatarsAtLeft);
        avatars->addWidget(ck_iconOverAvatar);
        layout->addWidget(gb_avatarsSettings);
    }

    QCheckBox *ck_alwaysOnTop;
    QCheckBox *ck_autoRosterSize;
    QCheckBox *ck_useleft;
    QCheckBox *ck_showMenubar;
    QCheckBox *ck_disableScrollbar;
    QCheckBox *ck_roster_avatar;
    QSpinBox *sb_hideInterval;
    QGroupBox *gb_docklet;
    QCheckBox *ck_showAvatarIcons;
    QCheckBox *ck_showGeoLocationIcons;
    QCheckBox *ck_showMoodIcons;
    QCheckBox *ck_showTuneIcons;
    QCheckBox *ck_showActivityIcons;
    QCheckBox *ck_showClientIcons;
    QComboBox *cb_showAllClientIcons;
    QGroupBox *gb_avatarsSettings;
    QLabel *lbl_avatarsSize;
    QSpinBox *sb_avatarsSize;
    QLabel *lbl_avatarsRadius;
    QSpinBox *sb_avatarsRadius;
    QCheckBox *ck_avatarsAtLeft;
    QCheckBox *ck_iconOverAvatar;

    // The boxes before the auto-hide interval and the boxes after it, each in the order
    // the keys are written, with their keys below "options.ui.contactlist.".
    QList<QPair<QCheckBox *, const char *>> windowBoxes() const
    {
        return { { ck_alwaysOnTop, "always-on-top" }, { ck_autoRosterSize, "automatically-resize-roster" },
            { ck_useleft, "use-left-click" }, { ck_showMenubar, "show-menubar" },
            { ck_disableScrollbar, "disable-scrollbar" }, { ck_roster_avatar, "show-avatar-frame" } };
    }
    QList<QPair<QCheckBox *, const char *>> iconBoxes() const
    {
        return { { ck_showAvatarIcons, "avatars.show" }, { ck_showMoodIcons, "show-mood-icons" },
            { ck_showActivityIcons, "show-activity-icons" }, { ck_showGeoLocationIcons, "show-geolocation-icons" },
            { ck_showTuneIcons, "show-tune-icons" }, { ck_showClientIcons, "show-client-icons" } };
    }
    QList<QPair<QCheckBox *, const char *>> avatarBoxes() const
    {
        return { { ck_avatarsAtLeft, "avatars.avatars-at-left" }, { ck_iconOverAvatar, "status-icon-over-avatar" } };
    }
};

OptionsTabRosterMain::OptionsTabRosterMain(QObject *parent)
    : OptionsTab(parent, "roster_main", QByteArray(), tr("Roster"), tr("Roster window options"),
        QStringLiteral("kiv/roster_icon"))
{
}

OptionsTabRosterMain::~OptionsTabRosterMain() = default;

QWidget *OptionsTabRosterMain::widget()
{
    if (w)
        return nullptr;
    w = new OptRosterMainUI(nullptr);
    w->ck_alwaysOnTop->setToolTip(tr("Makes the main Kivora window always be in front of other windows."));
    w->ck_autoRosterSize->setToolTip(tr("Makes the main Kivora window resize automatically to fit all contacts."));
    w->ck_useleft->setToolTip(tr("Normally, right-clicking with the mouse on a contact will activate the "
                                 "context-menu.  Check this option if you'd rather use a left-click."));
    w->ck_showMenubar->setToolTip(tr("Shows the menubar in the application window."));
    connect(w->ck_showClientIcons, &QCheckBox::toggled, w->cb_showAllClientIcons, &QWidget::setEnabled);
    table.clear();
    auto addBoxes = [this](const QList<QPair<QCheckBox *, const char *>> &boxes) {
        for (const auto &entry : boxes)
            table.add(entry.first, prefix + QLatin1String(entry.second));
    };
    addBoxes(w->windowBoxes());
    table.add(w->sb_hideInterval, hideIntervalKey);
    addBoxes(w->iconBoxes());
    table.add(w->sb_avatarsSize, avatarSizeKey);
    table.add(w->sb_avatarsRadius, avatarRadiusKey);
    addBoxes(w->avatarBoxes());
    return w;
}

void OptionsTabRosterMain::restoreOptions()
{
    if (!w)
        return;
    table.restore(options());
    // The program has no use for it any more; its stored value is only carried along.
    w->ck_useleft->hide();
    w->cb_showAllClientIcons->setEnabled(w->ck_showClientIcons->isChecked());
    w->cb_showAllClientIcons->setCurrentIndex(options()->getOption(allClientIconsKey).toBool() ? 0 : 1);
}

void OptionsTabRosterMain::applyOptions()
{
    if (!w)
        return;
    table.apply(options());
    options()->setOption(allClientIconsKey, w->cb_showAllClientIcons->currentIndex() == 0);
}

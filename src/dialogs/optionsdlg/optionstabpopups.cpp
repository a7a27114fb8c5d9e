#include "optionstabpopups.h"

#include "kivoptions.h"
#include "optionsdlghost.h"
#include "optionseditorhelpers.h"
#include "popupmanager.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <limits>

namespace {

const QString prefix = QStringLiteral("options.ui.notifications.passive-popups.");
const QString typeKey = QStringLiteral("options.ui.notifications.typename");

QVariant option(OptionsTree *tree, const char *key)
{
    return tree->getOption(prefix + QLatin1String(key));
}

void setOption(OptionsTree *tree, const char *key, const QVariant &value)
{
    tree->setOption(prefix + QLatin1String(key), value);
}

// Durations are shown in seconds; a longer one than the usual range still shows as it is.
const int longestUsualDuration = 3600;

} // namespace

// The form of the page, built in code with the object names the tests look for.
class OptPopupsUI : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(OptPopups)

public:
    explicit OptPopupsUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptPopupsUI"));
        setWindowTitle(QStringLiteral("OptPopupsUI"));
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);

        ck_popupOn = new QCheckBox(tr("Enable popup notifications"), this);
        ck_popupOn->setObjectName(QStringLiteral("ck_popupOn"));
        ck_popupOn->setChecked(true);
        layout->addWidget(ck_popupOn);

        gb_type = new QGroupBox(tr("Notifications type"), this);
        gb_type->setObjectName(QStringLiteral("gb_type"));
        layout->addWidget(gb_type);

        tabWidget = new QTabWidget(this);
        tabWidget->setObjectName(QStringLiteral("tabWidget"));
        layout->addWidget(tabWidget);

        auto *general = new QWidget;
        general->setObjectName(QStringLiteral("tab"));
        auto *generalLayout = new QVBoxLayout(general);
        auto *groupBox1 = new QGroupBox(tr("Popup notifications"), general);
        groupBox1->setObjectName(QStringLiteral("groupBox1"));
        auto *boxes = new QVBoxLayout(groupBox1);
        auto box = [](QWidget *parent, QBoxLayout *into, const char *name, const QString &text) {
            QCheckBox *check = OptionsEditorHelpers::namedCheckBox(QString::fromLatin1(name), text, parent);
            into->addWidget(check);
            return check;
        };
        ck_popupOnMessage = box(groupBox1, boxes, "ck_popupOnMessage", tr("On incoming message event"));
        ck_showPopupMessage = box(groupBox1, boxes, "ck_showPopupMessage", tr("Show incoming message on popup"));
        ck_popupOnHeadline = box(groupBox1, boxes, "ck_popupOnHeadline", tr("On incoming headline event"));
        ck_popupOnFile = box(groupBox1, boxes, "ck_popupOnFile", tr("On incoming file event"));
        ck_popupComposing = box(groupBox1, boxes, "ck_popupComposing", tr("When a contact begins typing"));
        ck_popupOnOnline = box(groupBox1, boxes, "ck_popupOnOnline", tr("When a contact becomes available"));
        ck_popupOnOffline = box(groupBox1, boxes, "ck_popupOnOffline", tr("When a contact becomes unavailable"));
        ck_popupOnStatus = box(groupBox1, boxes, "ck_popupOnStatus", tr("When a contact changes status"));
        ck_everyMucMessage
            = box(groupBox1, boxes, "ck_everyMucMessage", tr("Enable popup notifications for every muc message"));
        generalLayout->addWidget(groupBox1);

        auto *grid = new QGridLayout;
        auto *groupBox = new QGroupBox(tr("Limitations"), general);
        groupBox->setObjectName(QStringLiteral("groupBox"));
        auto *limits = new QGridLayout(groupBox);
        auto limit = [groupBox, limits](int row, const char *labelName, const QString &text, const char *name) {
            auto *label = new QLabel(text, groupBox);
            label->setObjectName(QString::fromLatin1(labelName));
            auto *spin = new QSpinBox(groupBox);
            spin->setObjectName(QString::fromLatin1(name));
            spin->setRange(-1, 999);
            label->setBuddy(spin);
            limits->addWidget(label, row, 0);
            limits->addWidget(spin, row, 1);
            return spin;
        };
        sb_jid = limit(0, "label", tr("Maximum JID length:"), "sb_jid");
        sb_text = limit(1, "label_2", tr("Maximum text length:"), "sb_text");
        sb_status = limit(2, "label_3", tr("Maximum status length:"), "sb_status");
        grid->addWidget(groupBox, 0, 0);

        auto *groupBox2 = new QGroupBox(tr("Popup location"), general);
        groupBox2->setObjectName(QStringLiteral("groupBox2"));
        auto *location = new QVBoxLayout(groupBox2);
        ck_topToBottom = box(groupBox2, location, "ck_topToBottom", tr("Show popups from top to bottom"));
        ck_atLeft = box(groupBox2, location, "ck_atLeft", tr("Place popups at left"));
        location->addStretch();
        grid->addWidget(groupBox2, 0, 1);

        auto *horSpacerLabel = new QLabel(general);
        horSpacerLabel->setObjectName(QStringLiteral("horSpacerLabel"));
        horSpacerLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        grid->addWidget(horSpacerLabel, 0, 2);
        generalLayout->addLayout(grid);
        generalLayout->addStretch();
        tabWidget->addTab(general, tr("General"));

        auto *misc = new QWidget;
        misc->setObjectName(QStringLiteral("tab_2"));
        auto *miscLayout = new QVBoxLayout(misc);
        auto *avatarRow = new QHBoxLayout;
        auto *label_4 = new QLabel(tr("Avatar size:"), misc);
        label_4->setObjectName(QStringLiteral("label_4"));
        sb_avatar = new QSpinBox(misc);
        sb_avatar->setObjectName(QStringLiteral("sb_avatar"));
        label_4->setBuddy(sb_avatar);
        avatarRow->addWidget(label_4);
        avatarRow->addWidget(sb_avatar);
        avatarRow->addStretch();
        miscLayout->addLayout(avatarRow);

        auto *durationRow = new QHBoxLayout;
        gb_durations = new QGroupBox(tr("Durations, sec."), misc);
        gb_durations->setObjectName(QStringLiteral("gb_durations"));
        auto *durationsLayout = new QVBoxLayout(gb_durations);
        sa_durations = new QScrollArea(gb_durations);
        sa_durations->setObjectName(QStringLiteral("sa_durations"));
        sa_durations->setFrameShape(QFrame::NoFrame);
        sa_durations->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        sa_durations->setWidgetResizable(false);
        sa_durations->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        durationsLayout->addWidget(sa_durations);
        durationRow->addWidget(gb_durations);
        auto *horSpacerLabel_2 = new QLabel(misc);
        horSpacerLabel_2->setObjectName(QStringLiteral("horSpacerLabel_2"));
        horSpacerLabel_2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        durationRow->addWidget(horSpacerLabel_2);
        miscLayout->addLayout(durationRow);
        miscLayout->addStretch();
        tabWidget->addTab(misc, tr("Misc"));
        tabWidget->setCurrentIndex(0);

        connect(ck_popupOn, &QCheckBox::toggled, tabWidget, &QWidget::setEnabled);
        connect(ck_popupOn, &QCheckBox::toggled, gb_type, &QWidget::setEnabled);

        QWidget *order[] = { ck_popupOn, ck_popupOnMessage, ck_popupOnHeadline, ck_popupOnFile, ck_popupOnOnline,
            ck_popupOnOffline, ck_popupOnStatus };
        for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
            setTabOrder(order[i - 1], order[i]);
    }

    QCheckBox *ck_popupOn;
    QGroupBox *gb_type;
    QTabWidget *tabWidget;
    QCheckBox *ck_popupOnMessage;
    QCheckBox *ck_showPopupMessage;
    QCheckBox *ck_popupOnHeadline;
    QCheckBox *ck_popupOnFile;
    QCheckBox *ck_popupComposing;
    QCheckBox *ck_popupOnOnline;
    QCheckBox *ck_popupOnOffline;
    QCheckBox *ck_popupOnStatus;
    QCheckBox *ck_everyMucMessage;
    QSpinBox *sb_jid;
    QSpinBox *sb_text;
    QSpinBox *sb_status;
    QCheckBox *ck_topToBottom;
    QCheckBox *ck_atLeft;
    QSpinBox *sb_avatar;
    QGroupBox *gb_durations;
    QScrollArea *sa_durations;
};

OptionsTabPopups::OptionsTabPopups(QObject *parent)
    : OptionsTab(parent, "popups", QByteArray(), tr("Popups"), tr("The popups behaviour"), QStringLiteral("kiv/jabber"))
{
    setStretchable(true);
}

OptionsTabPopups::~OptionsTabPopups() = default;

void OptionsTabPopups::setData(OptionsDlgHost *controller, QWidget *)
{
    popups = controller ? controller->popupManager() : nullptr;
}

QWidget *OptionsTabPopups::widget()
{
    if (w)
        return nullptr;
    w = new OptPopupsUI(nullptr);
    table.clear();
    table.add({ { w->ck_popupOn, QStringLiteral("options.ui.notifications.passive-popups.enabled") },
        { w->ck_showPopupMessage, QStringLiteral("options.ui.notifications.passive-popups.showMessage") },
        { w->ck_popupOnHeadline, QStringLiteral("options.ui.notifications.passive-popups.incoming-headline") },
        { w->ck_popupOnFile, QStringLiteral("options.ui.notifications.passive-popups.incoming-file-transfer") },
        { w->ck_popupOnOnline, QStringLiteral("options.ui.notifications.passive-popups.status.online") },
        { w->ck_popupOnOffline, QStringLiteral("options.ui.notifications.passive-popups.status.offline") },
        { w->ck_popupOnStatus, QStringLiteral("options.ui.notifications.passive-popups.status.other-changes") },
        { w->ck_popupComposing, QStringLiteral("options.ui.notifications.passive-popups.composing") },
        { w->sb_avatar, QStringLiteral("options.ui.notifications.passive-popups.avatar-size") },
        { w->sb_jid, QStringLiteral("options.ui.notifications.passive-popups.maximum-jid-length") },
        { w->sb_status, QStringLiteral("options.ui.notifications.passive-popups.maximum-status-length") },
        { w->sb_text, QStringLiteral("options.ui.notifications.passive-popups.maximum-text-length") },
        { w->ck_topToBottom, QStringLiteral("options.ui.notifications.passive-popups.top-to-bottom") },
        { w->ck_atLeft, QStringLiteral("options.ui.notifications.passive-popups.at-left-corner") },
        { w->ck_everyMucMessage,
            QStringLiteral("options.ui.notifications.passive-popups.notify-every-muc-message") } });
    return w;
}

void OptionsTabPopups::restoreOptions()
{
    if (!w)
        return;
    table.restore(options());
    w->ck_popupOnMessage->setChecked(
        option(options(), "incoming-message").toBool() || option(options(), "incoming-chat").toBool());
    restoreDurations();
    restoreTypes();
    emit connectDataChanged(w);
}

void OptionsTabPopups::restoreDurations()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("durations"));
    auto *rows = new QVBoxLayout(content);
    const QStringList kinds = popups ? popups->kindNames() : QStringList();
    for (const QString &name : kinds) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(name, content));
        row->addStretch();
        auto *spin = new QSpinBox(content);
        const int seconds = popups->duration(name);
        spin->setRange(-1, qMax(longestUsualDuration, seconds));
        spin->setValue(seconds);
        spin->setProperty("path", popups->durationOptionPath(name));
        spin->setProperty("name", name);
        row->addWidget(spin);
        rows->addLayout(row);
    }
    // The scroll area deletes the rows of an earlier restore.
    w->sa_durations->setWidget(content);
    content->adjustSize();
    w->sa_durations->setMinimumSize(content->sizeHint());
}

void OptionsTabPopups::restoreTypes()
{
    delete w->gb_type->layout();
    const auto old = w->gb_type->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(old);
    auto *layout = new QHBoxLayout(w->gb_type);
    const QStringList types = popups ? popups->availableBackends() : QStringList();
    QString current = popups ? popups->currentBackend() : QString();
    if (current.isEmpty())
        current = QStringLiteral("Classic");
    for (const QString &type : types) {
        auto *button = new QRadioButton(type, w->gb_type);
        button->setObjectName(type);
        button->setChecked(type == current);
        layout->addWidget(button);
    }
    w->gb_type->setVisible(types.size() != 1);
}

void OptionsTabPopups::applyOptions()
{
    if (!w)
        return;
    table.apply(options());
    const bool message = w->ck_popupOnMessage->isChecked();
    setOption(options(), "incoming-message", message);
    setOption(options(), "incoming-chat", message);
    OptionsTree *options = this->options();
    if (QWidget *content = w->sa_durations->widget()) {
        const auto spins = content->findChildren<QSpinBox *>(QString(), Qt::FindDirectChildrenOnly);
        for (QSpinBox *spin : spins) {
            const QString name = spin->property("name").toString();
            const QString path = spin->property("path").toString();
            const int seconds = spin->value();
            if (popups)
                popups->setDuration(name, seconds);
            if (path.isEmpty())
                continue;
            // The page shows whole seconds; a stored time of the same whole seconds keeps
            // its milliseconds.
            const int stored = options->getOption(path, std::numeric_limits<int>::min()).toInt();
            if (stored / 1000 != seconds)
                options->setOption(path, seconds * 1000);
        }
    }

    const auto buttons = w->gb_type->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
    for (QRadioButton *button : buttons) {
        if (button->isChecked()) {
            options->setOption(typeKey, button->objectName());
            break;
        }
    }
}

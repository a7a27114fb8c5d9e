#include "optionstabsound.h"

#include "fileutil.h"
#include "iconsetfactory.h"
#include "iconwidget.h"
#include "kivoptions.h"
#include "soundplayer.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString soundsPrefix = QStringLiteral("options.ui.notifications.sounds.");
const QString playerKey = QStringLiteral("options.ui.notifications.sounds.unix-sound-player");
const QString silentKey = QStringLiteral("options.ui.notifications.sounds.silent-while-away");
const QString everyMucKey = QStringLiteral("options.ui.notifications.sounds.notify-every-muc-message");

struct EventSpec {
    const char *label;
    const char *name;
    const char *optionName;
    const char *builtInFile;
};

// The rows top to bottom; the built-in files are those of the defaults file.
const EventSpec events[] = {
    { QT_TRANSLATE_NOOP("OptSound", "Receive message:"), "Message", "incoming-message", "sound/chat2.wav" },
    { QT_TRANSLATE_NOOP("OptSound", "Receive first chat:"), "Chat1", "new-chat", "sound/chat1.wav" },
    { QT_TRANSLATE_NOOP("OptSound", "Receive next chat:"), "Chat2", "chat-message", "sound/chat2.wav" },
    { QT_TRANSLATE_NOOP("OptSound", "Receive MUC message"), "GroupChat", "groupchat-message", "sound/chat2.wav" },
    { QT_TRANSLATE_NOOP("OptSound", "Headline:"), "Headline", "incoming-headline", "sound/chat2.wav" },
    { QT_TRANSLATE_NOOP("OptSound", "System message:"), "System", "system-message", "sound/chat2.wav" },
    { QT_TRANSLATE_NOOP("OptSound", "Receive online status:"), "Online", "contact-online", "sound/online.wav" },
    { QT_TRANSLATE_NOOP("OptSound", "Receive offline status:"), "Offline", "contact-offline", "sound/offline.wav" },
    { QT_TRANSLATE_NOOP("OptSound", "Send message:"), "Send", "outgoing-chat", "sound/send.wav" },
    { QT_TRANSLATE_NOOP("OptSound", "Incoming file transfer:"), "IncomingFT", "incoming-file-transfer",
        "sound/ft_incoming.wav" },
    { QT_TRANSLATE_NOOP("OptSound", "File transfer complete:"), "FTComplete", "completed-file-transfer",
        "sound/ft_complete.wav" },
};

const int eventCount = int(sizeof(events) / sizeof(events[0]));

} // namespace

// The form of the page, built in code with the object names the tests look for.
class OptSoundUI : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(OptSound)

public:
    explicit OptSoundUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptSoundUI"));
        setWindowTitle(QStringLiteral("OptSoundUI"));
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        layout->setContentsMargins(9, 9, 9, 9);

        auto *playerRow = new QHBoxLayout;
        lb_player = new QLabel(tr("Player:"), this);
        lb_player->setObjectName(QStringLiteral("lb_player"));
        le_player = new QLineEdit(this);
        le_player->setObjectName(QStringLiteral("le_player"));
        lb_player->setBuddy(le_player);
        playerRow->addWidget(lb_player);
        playerRow->addWidget(le_player);
        layout->addLayout(playerRow);

        ck_awaySound = new QCheckBox(tr("Play sounds when away/XA"), this);
        ck_awaySound->setObjectName(QStringLiteral("ck_awaySound"));
        layout->addWidget(ck_awaySound);
        ck_gcSound = new QCheckBox(tr("Play sounds for all messages in groupchat"), this);
        ck_gcSound->setObjectName(QStringLiteral("ck_gcSound"));
        layout->addWidget(ck_gcSound);

        auto *line8 = new QFrame(this);
        line8->setObjectName(QStringLiteral("line8"));
        line8->setFrameShape(QFrame::HLine);
        line8->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line8);

        auto *grid = new QGridLayout;
        grid->setSpacing(6);
        for (int row = 0; row < eventCount; ++row) {
            const QString name = QString::fromLatin1(events[row].name);
            auto *check = new QCheckBox(tr(events[row].label), this);
            check->setObjectName(QStringLiteral("ck_oe") + name);
            auto *edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("le_oe") + name);
            edit->setToolTip(tr("Enter a filename or !beep for a system beep"));
            auto *choose = new IconToolButton(this);
            choose->setObjectName(QStringLiteral("tb_se") + name);
            auto *play = new IconToolButton(this);
            play->setObjectName(QStringLiteral("tb_se") + name + QStringLiteral("Play"));
            grid->addWidget(check, row, 0);
            grid->addWidget(edit, row, 1);
            grid->addWidget(choose, row, 2);
            grid->addWidget(play, row, 3);
            checks.append(check);
            edits.append(edit);
            chooseButtons.append(choose);
            playButtons.append(play);
        }
        layout->addLayout(grid);

        auto *resetRow = new QHBoxLayout;
        resetRow->addStretch();
        pb_soundReset = new QPushButton(tr("Reset to defaults"), this);
        pb_soundReset->setObjectName(QStringLiteral("pb_soundReset"));
        resetRow->addWidget(pb_soundReset);
        layout->addLayout(resetRow);
        layout->addStretch();

        QList<QWidget *> order { le_player, ck_awaySound, ck_gcSound };
        for (int row = 0; row < eventCount; ++row)
            order << edits[row] << chooseButtons[row] << playButtons[row];
        order << pb_soundReset;
        for (int i = 1; i < order.size(); ++i)
            setTabOrder(order[i - 1], order[i]);
    }

    QLabel *lb_player;
    QLineEdit *le_player;
    QCheckBox *ck_awaySound;
    QCheckBox *ck_gcSound;
    QList<QCheckBox *> checks;
    QList<QLineEdit *> edits;
    QList<IconToolButton *> chooseButtons;
    QList<IconToolButton *> playButtons;
    QPushButton *pb_soundReset;
};

OptionsTabSound::OptionsTabSound(QObject *parent)
    : OptionsTab(
        parent, "sound", QByteArray(), tr("Sound"), tr("Configure how Kivora sounds"), QStringLiteral("kiv/playSounds"))
{
    setStretchable(true);
}

OptionsTabSound::~OptionsTabSound()
{
    delete chooseGroup;
    delete playGroup;
}

QWidget *OptionsTabSound::widget()
{
    if (w)
        return nullptr;
    w = new OptSoundUI(nullptr);

    delete chooseGroup;
    delete playGroup;
    rows.clear();
    chooseEdits.clear();
    playEdits.clear();
    chooseGroup = new QButtonGroup;
    playGroup = new QButtonGroup;
    for (int i = 0; i < eventCount; ++i) {
        SoundEventRow row;
        row.enabled = w->checks[i];
        row.file = w->edits[i];
        row.choose = w->chooseButtons[i];
        row.play = w->playButtons[i];
        row.optionName = QString::fromLatin1(events[i].optionName);
        row.builtInFile = QString::fromLatin1(events[i].builtInFile);
        rows.append(row);

        chooseGroup->addButton(row.choose);
        chooseEdits.insert(row.choose, row.file);
        playGroup->addButton(row.play);
        playEdits.insert(row.play, row.file);
        w->chooseButtons[i]->setKivIcon(IconsetFactory::iconPtr(QStringLiteral("kiv/browse")), true);
        w->playButtons[i]->setKivIcon(IconsetFactory::iconPtr(QStringLiteral("kiv/play")), true);
    }
    connect(chooseGroup, &QButtonGroup::buttonClicked, this, &OptionsTabSound::chooseSoundEvent);
    connect(playGroup, &QButtonGroup::buttonClicked, this, &OptionsTabSound::previewSoundEvent);
    connect(w->pb_soundReset, &QPushButton::clicked, this, &OptionsTabSound::soundReset);

    w->le_player->setToolTip(tr("If your system supports multiple sound players, you may choose your preferred "
                                "sound player application here."));
    w->ck_awaySound->setToolTip(tr("Enable this option if you wish to hear sound alerts when your status is "
                                   "\"away\" or \"extended away\"."));
    w->ck_gcSound->setToolTip(tr("Play sounds for all events in groupchat, not only for mentioning of your nick."));
    w->lb_player->hide();
    w->le_player->hide();
    return w;
}

void OptionsTabSound::restoreOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    // The hidden field carries the stored player through Apply; it never invents one.
    w->le_player->setText(options->getOption(playerKey).toString());
    w->ck_awaySound->setChecked(!options->getOption(silentKey).toBool());
    w->ck_gcSound->setChecked(options->getOption(everyMucKey).toBool());
    for (const SoundEventRow &row : std::as_const(rows)) {
        const QString value = options->getOption(soundsPrefix + row.optionName).toString();
        const bool off = value.startsWith(QLatin1Char('-'));
        row.enabled->setChecked(!off);
        row.file->setText(off ? value.mid(1) : value);
    }
}

void OptionsTabSound::applyOptions()
{
    if (!w)
        return;
    OptionsTree *options = this->options();
    options->setOption(playerKey, w->le_player->text());
    options->setOption(silentKey, !w->ck_awaySound->isChecked());
    options->setOption(everyMucKey, w->ck_gcSound->isChecked());
    for (const SoundEventRow &row : std::as_const(rows)) {
        QString value = row.file->text();
        if (!value.isEmpty() && !row.enabled->isChecked())
            value.prepend(QLatin1Char('-'));
        options->setOption(soundsPrefix + row.optionName, value);
    }
}

void OptionsTabSound::chooseSoundEvent(QAbstractButton *button)
{
    QLineEdit *edit = chooseEdits.value(button);
    if (!edit)
        return;
    const QString path = FileUtil::getOpenFileName(parentDialog(), tr("Choose a sound file"), tr("Sound (*.wav)"));
    if (path.isEmpty())
        return;
    edit->setText(path);
    emit dataChanged();
}

void OptionsTabSound::previewSoundEvent(QAbstractButton *button)
{
    if (QLineEdit *edit = playEdits.value(button))
        playSoundFile(edit->text());
}

void OptionsTabSound::soundReset()
{
    if (!w)
        return;
    for (const SoundEventRow &row : std::as_const(rows)) {
        row.file->setText(row.builtInFile);
        row.enabled->setChecked(true);
    }
    emit dataChanged();
}

#include "gridfleet.h"

#include "gamesessions.h"
#include "options.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

namespace {

const QString iconName = QStringLiteral("gridfleet/battleship");
// The namespace of the game's requests, which a resource that plays it announces.
const QString gameFeature = QStringLiteral("games:board");
const QString helpPage = QStringLiteral("https://kivora.example.org/wiki/Gridfleet");
const QStringList soundKeys = { QStringLiteral("soundstart"), QStringLiteral("soundfinish"),
    QStringLiteral("soundmove"), QStringLiteral("sounderror") };

QCheckBox *checkBox(const QString &name, const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

QToolButton *iconButton(const QString &name, const QIcon &icon, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setMaximumSize(25, 25);
    return b;
}

} // namespace

Gridfleet::Gridfleet(QObject *parent)
    : QObject(parent)
{
    Options::optionHost = nullptr;
}

Gridfleet::~Gridfleet()
{
    GameSessionList::reset();
    Options::reset();
    Options::optionHost = nullptr;
}

QString Gridfleet::displayName() const
{
    return QStringLiteral("Battleship");
}

void Gridfleet::attachOptionHost(OptionAccessingHost *host)
{
    Options::optionHost = host;
}

bool Gridfleet::enable()
{
    if (enabled)
        return true;
    QFile image(QStringLiteral(":/gridfleet/battleship"));
    if (image.open(QIODevice::ReadOnly) && iconHost)
        iconHost->registerIcon(iconName, image.readAll());
    GameSessionList *list = GameSessionList::instance();
    connect(list, &GameSessionList::sendStanza, this, &Gridfleet::sendGameStanza, Qt::UniqueConnection);
    connect(list, &GameSessionList::doPopup, this, &Gridfleet::doPopup, Qt::UniqueConnection);
    connect(list, &GameSessionList::playSound, this, &Gridfleet::playSound, Qt::UniqueConnection);
    connect(list, &GameSessionList::doInviteEvent, this, &Gridfleet::doKivEvent, Qt::UniqueConnection);
    connect(list, &GameSessionList::invitationFailed, this, &Gridfleet::invitationFailed, Qt::UniqueConnection);
    enabled = true;
    return true;
}

bool Gridfleet::disable()
{
    enabled = false;
    GameSessionList::reset();
    Options::reset();
    return true;
}

QStringList Gridfleet::extraFeatures()
{
    return { gameFeature };
}

int Gridfleet::invitationTimeout() const
{
    return GameSession::invitationTimeout();
}

void Gridfleet::setInvitationTimeout(int ms)
{
    GameSession::setInvitationTimeout(ms);
}

QString Gridfleet::aboutText() const
{
    return displayName() + QStringLiteral("\n\n") + tr("Written for Kivora by the Kivora developers.")
        + QStringLiteral("\n\n")
        + tr("This plugin allows you to play battleship with your friends.\n"
             "For sending commands, normal messages are used, so this plugin will always work wherever you are able "
             "to log in.To invite a friend for a game, you can use contact menu item or the button on the toolbar in "
             "a chat window.");
}

QList<QVariantHash> Gridfleet::chatToolbarButtons()
{
    return { { { QStringLiteral("tooltip"), tr("Battleship game") }, { QStringLiteral("icon"), iconName },
        { QStringLiteral("reciver"), QVariant::fromValue(qobject_cast<QObject *>(this)) },
        { QStringLiteral("slot"), QStringLiteral("1toolButtonPressed()") } } };
}

QList<QVariantHash> Gridfleet::contactMenuItems()
{
    return { { { QStringLiteral("name"), tr("Battleship game!") }, { QStringLiteral("icon"), iconName },
        { QStringLiteral("reciver"), QVariant::fromValue(qobject_cast<QObject *>(this)) },
        { QStringLiteral("slot"), QStringLiteral("1menuActivated()") } } };
}

void Gridfleet::toolButtonPressed()
{
    if (!enabled || !activeTab || !accountInfo)
        return;
    const QString accountJid = activeTab->activeAccountJid();
    for (int account = 0;; ++account) {
        const QString jid = accountInfo->accountJid(account);
        if (jid == QLatin1String("-1"))
            return;
        if (jid == accountJid) {
            invite(account, activeTab->activeContactJid());
            return;
        }
    }
}

void Gridfleet::menuActivated()
{
    if (!enabled)
        return;
    QObject *action = sender();
    if (!action)
        return;
    invite(action->property("account").toInt(), action->property("jid").toString());
}

void Gridfleet::invite(int account, const QString &jid)
{
    if (!accountInfo || !contactInfo || accountInfo->accountStatus(account) == QLatin1String("offline"))
        return;
    const QString bare = jid.section(QLatin1Char('/'), 0, 0);
    if (bare.isEmpty())
        return;
    QStringList resources;
    if (contactInfo->isRoomOccupant(account, jid)) {
        const QString nick = jid.section(QLatin1Char('/'), 1);
        if (nick.isEmpty())
            return;
        resources.append(nick);
    } else {
        resources = contactInfo->contactResources(account, bare);
    }
    // The contact's other sessions (a phone, an encryption device) may never answer: the
    // one offered first says that it plays, the chat's own when that one does.
    InviteHints hints;
    for (const QString &resource : std::as_const(resources)) {
        if (contactInfo->contactSupports(account, bare + QLatin1Char('/') + resource, { gameFeature }))
            hints.gameResources.append(resource);
    }
    hints.preferredResource = InviteHints::choose(resources, hints.gameResources, jid.section(QLatin1Char('/'), 1));
    hints.encryptedChat = chatIsEncrypted(account, jid);
    GameSessionList::instance()->invite(account, bare, resources, hints);
}

bool Gridfleet::chatIsEncrypted(int account, const QString &jid) const
{
    QObject *encryption = pluginHost ? pluginHost->findPlugin(QStringLiteral("omemo")) : nullptr;
    auto *commands = qobject_cast<CommandExecutor *>(encryption);
    QVariantHash result;
    return commands && commands->runCommand(account, { { QStringLiteral("is_enabled_for"), jid } }, &result);
}

void Gridfleet::invitationFailed(int account, QString jid, QString text)
{
    // In the chat with the contact when one is open, else where the user sees it anyway.
    if (accountControl && accountControl->showSystemText(account, jid, text))
        return;
    auto *box = new QMessageBox(QMessageBox::Information, tr("Battleship"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("battleshipNotice"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

bool Gridfleet::filterIncoming(int account, const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("iq"))
        return false;
    QString status;
    bool occupant = false;
    if (stanza.attribute(QStringLiteral("type")) == QLatin1String("set")) {
        status = accountInfo ? accountInfo->accountStatus(account) : QString();
        occupant = contactInfo && contactInfo->isRoomOccupant(account, stanza.attribute(QStringLiteral("from")));
    }
    return GameSessionList::instance()->processIncomingIqStanza(account, stanza, status, occupant);
}

void Gridfleet::sendGameStanza(int account, QString stanza)
{
    if (!enabled || !stanzaSender || !accountInfo || accountInfo->accountStatus(account) == QLatin1String("offline"))
        return;
    stanzaSender->writeStanza(account, stanza);
}

void Gridfleet::doPopup(QString text)
{
    if (popupHost)
        popupHost->showPopup(text, tr("Battleship"), iconName, 0);
}

void Gridfleet::doKivEvent(int account, QString jid, QString text, QObject *receiver, const char *slot)
{
    if (eventCreator)
        eventCreator->raiseEvent(account, jid, text, receiver, slot);
}

void Gridfleet::playSound(QString key)
{
    if (!soundKeys.contains(key))
        return;
    Options *options = Options::instance();
    const bool on = options->getOption(QStringLiteral("defsndstngs")).toBool()
        || (Options::optionHost
            && Options::optionHost->readGlobalOption(QStringLiteral("options.ui.notifications.sounds.enable"))
                   .toBool());
    if (on)
        play(options->getOption(key).toString());
}

void Gridfleet::play(const QString &file)
{
    if (!soundHost || file.isEmpty())
        return;
    QString path = file;
    if (QDir::isRelativePath(file) && appInfo)
        path = appInfo->resourcesDirectory() + QLatin1Char('/') + file;
    // The program's built-in sounds are compiled in under the same names.
    const bool builtIn = QDir::isRelativePath(file) && QFileInfo::exists(QStringLiteral(":/") + file);
    if (!builtIn && !QFileInfo::exists(path)) {
        if (!missingSounds.contains(path)) {
            missingSounds.insert(path);
            qWarning("gridfleet: no sound file %s", qPrintable(path));
        }
        return;
    }
    const QString played = builtIn && !QFileInfo::exists(path) ? file : path;
    qDebug("gridfleet: playing %s", qPrintable(played));
    soundHost->playSoundFile(played);
}

QWidget *Gridfleet::optionsWidget()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("options"));
    w->setWindowTitle(tr("Form"));
    w->resize(338, 318);
    auto *column = new QVBoxLayout(w);
    auto *heading = new QLabel(tr("Select Sounds:"), w);
    heading->setObjectName(QStringLiteral("label_5"));
    column->addWidget(heading);
    auto *soundRow = new QHBoxLayout;
    auto *labels = new QVBoxLayout;
    auto *grid = new QGridLayout;
    const QIcon playIcon = iconHost ? iconHost->lookupIcon(QStringLiteral("kiv/play")) : QIcon();
    const QIcon browseIcon = iconHost ? iconHost->lookupIcon(QStringLiteral("kiv/browse")) : QIcon();
    struct Row {
        const char *label;
        QString caption;
        QString name;
        QLineEdit **edit;
    };
    const Row rows[] = {
        { "label", tr("Game started:"), QStringLiteral("start"), &leStart },
        { "label_2", tr("Game finished:"), QStringLiteral("finish"), &leFinish },
        { "label_3", tr("Your turn:"), QStringLiteral("move"), &leMove },
        { "label_4", tr("Error message:"), QStringLiteral("error"), &leError },
    };
    int r = 0;
    for (const Row &row : rows) {
        auto *label = new QLabel(row.caption, w);
        label->setObjectName(QLatin1String(row.label));
        labels->addWidget(label);
        auto *edit = new QLineEdit(w);
        edit->setObjectName(QStringLiteral("le_") + row.name);
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        *row.edit = edit;
        QToolButton *choose = iconButton(QStringLiteral("select_") + row.name, browseIcon, w);
        QToolButton *playButton = iconButton(QStringLiteral("play_") + row.name, playIcon, w);
        grid->addWidget(edit, r, 0);
        grid->addWidget(choose, r, 1);
        grid->addWidget(playButton, r, 2);
        connect(choose, &QToolButton::clicked, this, &Gridfleet::getSound);
        connect(playButton, &QToolButton::clicked, this, &Gridfleet::testSound);
        ++r;
    }
    soundRow->addLayout(labels);
    soundRow->addLayout(grid);
    column->addLayout(soundRow);
    cbSoundOverride = checkBox(QStringLiteral("cb_sound_override"), tr("Override default sound settings"), w);
    cbSoundOverride->setToolTip(tr("If checked, the sound will always enabled (or disabled)"));
    cbDisableDnd = checkBox(QStringLiteral("cb_disable_dnd"), tr("Disable invitations if status is DND"), w);
    cbDisableConf = checkBox(QStringLiteral("cb_disable_conf"), tr("Disable invitations from conference"), w);
    cbSaveWh = checkBox(QStringLiteral("cb_save_w_h"), tr("Save window height and width"), w);
    cbSavePos = checkBox(QStringLiteral("cb_save_pos"), tr("Save window position"), w);
    for (QCheckBox *box : { cbSoundOverride, cbDisableDnd, cbDisableConf, cbSaveWh, cbSavePos })
        column->addWidget(box);
    auto *wiki = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(helpPage, tr("Wiki (online)")), w);
    wiki->setObjectName(QStringLiteral("label_6"));
    wiki->setToolTip(helpPage);
    wiki->setOpenExternalLinks(true);
    column->addWidget(wiki);
    column->addStretch();
    page = w;
    loadOptionsPage();
    return w;
}

void Gridfleet::saveOptionsPage()
{
    if (!page)
        return;
    Options *o = Options::instance();
    o->setOption(QStringLiteral("defsndstngs"), cbSoundOverride->isChecked());
    o->setOption(QStringLiteral("soundstart"), leStart->text());
    o->setOption(QStringLiteral("soundfinish"), leFinish->text());
    o->setOption(QStringLiteral("soundmove"), leMove->text());
    o->setOption(QStringLiteral("sounderror"), leError->text());
    o->setOption(QStringLiteral("dnddsbl"), cbDisableDnd->isChecked());
    o->setOption(QStringLiteral("confdsbl"), cbDisableConf->isChecked());
    o->setOption(QStringLiteral("savewndpos"), cbSavePos->isChecked());
    o->setOption(QStringLiteral("savewndwh"), cbSaveWh->isChecked());
}

void Gridfleet::loadOptionsPage()
{
    if (!page)
        return;
    Options *o = Options::instance();
    cbSoundOverride->setChecked(o->getOption(QStringLiteral("defsndstngs")).toBool());
    leStart->setText(o->getOption(QStringLiteral("soundstart")).toString());
    leFinish->setText(o->getOption(QStringLiteral("soundfinish")).toString());
    leMove->setText(o->getOption(QStringLiteral("soundmove")).toString());
    leError->setText(o->getOption(QStringLiteral("sounderror")).toString());
    cbDisableDnd->setChecked(o->getOption(QStringLiteral("dnddsbl")).toBool());
    cbDisableConf->setChecked(o->getOption(QStringLiteral("confdsbl")).toBool());
    cbSavePos->setChecked(o->getOption(QStringLiteral("savewndpos")).toBool());
    cbSaveWh->setChecked(o->getOption(QStringLiteral("savewndwh")).toBool());
}

QLineEdit *Gridfleet::editFor(QObject *button) const
{
    if (!button || !page)
        return nullptr;
    const QString name = button->objectName().section(QLatin1Char('_'), 1);
    return page->findChild<QLineEdit *>(QStringLiteral("le_") + name);
}

void Gridfleet::testSound()
{
    if (QLineEdit *edit = editFor(sender()))
        play(edit->text());
}

void Gridfleet::getSound()
{
    QLineEdit *edit = editFor(sender());
    if (!edit)
        return;
    const QString file
        = QFileDialog::getOpenFileName(nullptr, tr("Choose a sound file"), QString(), tr("Sound (*.wav)"));
    if (!file.isEmpty())
        edit->setText(file);
}

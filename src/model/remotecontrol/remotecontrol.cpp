#include "remotecontrol.h"

#include "accountenvironment.h"
#include "ahcommand.h"
#include "commandserverregistry.h"
#include "groupchatwindow.h"
#include "jid.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "remotecontrolsettings.h"
#include "status.h"
#include "xdata.h"

namespace {

const QString rcNode = QStringLiteral("http://jabber.org/protocol/rc");

XMPP::XData::Field formTypeField()
{
    XMPP::XData::Field field;
    field.setType(XMPP::XData::Field::Hidden);
    field.setVar(QStringLiteral("FORM_TYPE"));
    field.setValue({ rcNode });
    return field;
}

XMPP::XData::Field field(XMPP::XData::Field::Type type, const QString &var, const QString &label,
    const QStringList &value, bool required = false)
{
    XMPP::XData::Field f;
    f.setType(type);
    f.setVar(var);
    f.setLabel(label);
    f.setValue(value);
    f.setRequired(required);
    return f;
}

XMPP::XData form(const QString &title, const QString &instructions, const XMPP::XData::FieldList &fields)
{
    XMPP::XData data(XMPP::XData::Form);
    data.setTitle(title);
    data.setInstructions(instructions);
    data.setFields(fields);
    return data;
}

QString boolValue(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

RCCommandServer::RCCommandServer(
    KivAccount *account, XMPP::CommandServerRegistry *registry, RemoteControlSettings *settings)
    : AHCommandServer(registry)
    , account_(account)
    , settings_(settings)
{
}

QString RCCommandServer::node() const
{
    return rcNode + QLatin1Char('#') + nodeSuffix();
}

bool RCCommandServer::isAllowed(const XMPP::Jid &requester) const
{
    return requester.compare(account_->jid(), false);
}

XMPP::AHCommand RCSetStatusServer::execute(const XMPP::AHCommand &command, const XMPP::Jid &)
{
    if (!command.hasData()) {
        const XMPP::Status current = account()->status();
        XMPP::XData::Field::OptionList options;
        const auto offer = [&options](const QString &label, const QString &value) {
            options.append({ label, value });
        };
        if (settings()->offersFreeForChat())
            offer(tr("Chat"), QStringLiteral("chat"));
        offer(tr("Online"), QStringLiteral("online"));
        offer(tr("Away"), QStringLiteral("away"));
        if (settings()->offersExtendedAway())
            offer(tr("Extended Away"), QStringLiteral("xa"));
        offer(tr("Do Not Disturb"), QStringLiteral("dnd"));
        if (settings()->offersInvisible())
            offer(tr("Invisible"), QStringLiteral("invisible"));
        offer(tr("Offline"), QStringLiteral("offline"));

        XMPP::XData::Field status = field(
            XMPP::XData::Field::ListSingle, QStringLiteral("status"), tr("Status"), { current.typeString() }, true);
        status.setOptions(options);
        return XMPP::AHCommand::makeFormReply(command,
            form(tr("Set Status"), tr("Choose the status and status message"),
                { formTypeField(), status,
                    field(XMPP::XData::Field::TextSingle, QStringLiteral("status-priority"), tr("Priority"),
                        { QString::number(current.priority()) }),
                    field(XMPP::XData::Field::TextMulti, QStringLiteral("status-message"), tr("Message"),
                        { current.status() }) }));
    }

    XMPP::Status status(QString(), QString(), 0, true);
    bool changed = false;
    for (const XMPP::XData::Field &f : command.data().fields()) {
        const QStringList values = f.value();
        if (values.isEmpty())
            continue;
        if (f.var() == QLatin1String("status")) {
            status.setType(values.first());
            changed = true;
        } else if (f.var() == QLatin1String("status-message")) {
            status.setStatus(values.join(QLatin1Char('\n')));
        } else if (f.var() == QLatin1String("status-priority")) {
            // Presence allows no other priorities; the server would refuse the presence.
            status.setPriority(qBound(-128, values.first().toInt(), 127));
        }
    }
    if (changed)
        account()->setStatus(status, true, true);
    return XMPP::AHCommand::makeCompletedReply(command);
}

XMPP::AHCommand RCForwardServer::execute(const XMPP::AHCommand &command, const XMPP::Jid &requester)
{
    const int forwarded = account()->forwardPendingEvents(requester);
    return XMPP::AHCommand::makeCompletedReply(
        command, form(tr("Forward Messages"), tr("Forwarded %1 messages").arg(forwarded), {}));
}

XMPP::AHCommand RCLeaveMucServer::execute(const XMPP::AHCommand &command, const XMPP::Jid &)
{
    // Closing a window leaves its room, which changes the list under us.
    const QStringList rooms = account()->joinedRooms();
    for (const QString &room : rooms) {
        const XMPP::Jid jid(room);
        GroupChatWindow *window = account()->findGroupChatDialog(XMPP::Jid(jid.bare()));
        if (window && closer_)
            closer_(window);
    }
    return XMPP::AHCommand::makeCompletedReply(command);
}

XMPP::AHCommand RCSetOptionsServer::execute(const XMPP::AHCommand &command, const XMPP::Jid &)
{
    if (!command.hasData()) {
        const auto boolField = [](const QString &var, const QString &label, bool on) {
            return field(XMPP::XData::Field::Boolean, var, label, { boolValue(on) });
        };
        return XMPP::AHCommand::makeFormReply(command,
            form(tr("Set Options"), tr("Set the desired options"),
                { formTypeField(), boolField(QStringLiteral("sounds"), tr("Play sounds"), settings()->playsSounds()),
                    boolField(QStringLiteral("auto-offline"), tr("Automatically go offline when idle"),
                        settings()->goesOfflineWhenIdle()),
                    boolField(
                        QStringLiteral("auto-auth"), tr("Auto-authorize contacts"), settings()->authorizesContacts()),
                    boolField(
                        QStringLiteral("auto-open"), tr("Auto-open new messages"), settings()->opensNewMessages()) }));
    }

    for (const XMPP::XData::Field &f : command.data().fields()) {
        const QString value = f.value().value(0);
        if (value != QLatin1String("1") && value != QLatin1String("0"))
            continue;
        const bool on = value == QLatin1String("1");
        const QString var = f.var();
        if (var == QLatin1String("sounds")) {
            // The action's own handler changes the sound option.
            if (AccountEnvironment *environment = account()->environment())
                environment->setActionChecked(3, QStringLiteral("menu_play_sounds"), on);
        } else if (var == QLatin1String("auto-offline")) {
            settings()->setGoesOfflineWhenIdle(on);
        } else if (var == QLatin1String("auto-auth")) {
            settings()->setAuthorizesContacts(on);
        } else if (var == QLatin1String("auto-open")) {
            settings()->setOpensNewMessages(on);
        }
    }
    return XMPP::AHCommand::makeCompletedReply(command);
}

RemoteControl::RemoteControl(KivAccount *account, XMPP::CommandServerRegistry *registry)
    : QObject(account)
    , account_(account)
    , settings_(new RemoteControlSettings(
          account->contactList() ? account->contactList()->options() : KivOptions::instance(), this))
    , registry_(registry)
{
    optionsUpdate();
}

RemoteControl::~RemoteControl()
{
    switchOff();
}

void RemoteControl::setRoomWindowCloser(const RoomWindowCloser &closer)
{
    roomWindowCloser_ = closer;
    if (leaveMuc_)
        leaveMuc_->setRoomWindowCloser(closer);
}

void RemoteControl::optionsUpdate()
{
    if (settings_->enabled())
        switchOn();
    else
        switchOff();
}

void RemoteControl::switchOn()
{
    if (setStatus_ || !registry_)
        return;
    setStatus_ = std::make_unique<RCSetStatusServer>(account_, registry_, settings_);
    forward_ = std::make_unique<RCForwardServer>(account_, registry_, settings_);
    leaveMuc_ = std::make_unique<RCLeaveMucServer>(account_, registry_, settings_);
    leaveMuc_->setRoomWindowCloser(roomWindowCloser_);
    setOptions_ = std::make_unique<RCSetOptionsServer>(account_, registry_, settings_);
}

void RemoteControl::switchOff()
{
    if (!setStatus_)
        return;
    setStatus_.reset();
    forward_.reset();
    leaveMuc_.reset();
    setOptions_.reset();
}

/*
 * Runs the window of one audio or video call from the first click to the hang-up. The constructor
 * passes the chosen devices and ports to the account's call manager; then setOutgoing() or
 * setIncoming() prepares the form. okClicked() answers the waiting call or creates a new one, and
 * from there the AvCall's signals lead: activated starts the duration display and shows the video,
 * error reports the end and closes the window. The destructor ends a call still in use and lets go
 * of it.
 */
#include "calldlg.h"

#include "avcall.h"
#include "busywidget.h"
#include "capsmanager.h"
#include "client.h"
#include "iconsetfactory.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "kivmedia.h"
#include "kivoptions.h"
#include "mediadevicewatcher.h"
#include "windowhelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

// A QObject child of the dialog, so Qt deletes it after the body of ~CallDlg() has run, and the
// destructor can still use it. It has no Q_OBJECT macro: its methods are connected by member
// pointer, and the macro below supplies tr() with its own context.
class CallDlg::Private : public QObject {
    Q_DECLARE_TR_FUNCTIONS(CallDlg::Private)

public:
    explicit Private(CallDlg *q)
        : QObject(q)
        , q(q)
    {
    }

    void buildForm();
    void okClicked();
    void cancelClicked();
    void sessActivated();
    void sessError();
    void updateCallDuration();
    void watchCall();

    CallDlg *q;
    QLabel *lb_to = nullptr;
    QLineEdit *le_to = nullptr;
    QCheckBox *ck_useVideo = nullptr;
    QLabel *lb_bandwidth = nullptr;
    QComboBox *cb_bandwidth = nullptr;
    QLabel *lb_status = nullptr;
    QLabel *fake_spacer = nullptr;
    BusyWidget *busy = nullptr;
    QPushButton *pb_reject = nullptr;
    QPushButton *pb_accept = nullptr;
    QPointer<KivAccount> account;
    bool incoming = false;
    // Set once the user has accepted or placed the call. It decides who turns the call down:
    // cancelClicked() before that point, the destructor after it.
    bool active = false;
    // Set once the session is up, which is later than active. sessError() uses it to see whether
    // the busy animation is still running.
    bool activated = false;
    // Null in an outgoing window until okClicked() creates the call, so code that can run earlier
    // has to test it.
    AvCall *call = nullptr;
    KivMedia::VideoWidget *remoteVideo = nullptr;
    QTimer *timer = nullptr;
    int duration = 0;
};

void CallDlg::Private::buildForm()
{
    q->setObjectName(QStringLiteral("Call"));
    q->resize(366, 161);
    auto *layout = new QVBoxLayout(q);

    auto *toRow = new QHBoxLayout;
    lb_to = new QLabel(QCoreApplication::translate("Call", "To:"), q);
    lb_to->setObjectName(QStringLiteral("lb_to"));
    le_to = new QLineEdit(q);
    le_to->setObjectName(QStringLiteral("le_to"));
    toRow->addWidget(lb_to);
    toRow->addWidget(le_to);
    layout->addLayout(toRow);

    ck_useVideo = new QCheckBox(QCoreApplication::translate("Call", "Use video"), q);
    ck_useVideo->setObjectName(QStringLiteral("ck_useVideo"));
    layout->addWidget(ck_useVideo);

    auto *bandwidthRow = new QHBoxLayout;
    lb_bandwidth = new QLabel(QCoreApplication::translate("Call", "Sending bandwidth:"), q);
    lb_bandwidth->setObjectName(QStringLiteral("lb_bandwidth"));
    cb_bandwidth = new QComboBox(q);
    cb_bandwidth->setObjectName(QStringLiteral("cb_bandwidth"));
    bandwidthRow->addWidget(lb_bandwidth);
    bandwidthRow->addWidget(cb_bandwidth);
    layout->addLayout(bandwidthRow);

    lb_status = new QLabel(QCoreApplication::translate("Call", "Call status"), q);
    lb_status->setObjectName(QStringLiteral("lb_status"));
    layout->addWidget(lb_status);

    fake_spacer = new QLabel(q);
    fake_spacer->setObjectName(QStringLiteral("fake_spacer"));
    // Takes up the spare height while there is no video. sessActivated() hides it when the video
    // widget, which also expands, takes over that room.
    fake_spacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    QFont tiny = fake_spacer->font();
    tiny.setPointSize(1);
    fake_spacer->setFont(tiny);
    layout->addWidget(fake_spacer);

    auto *line = new QFrame(q);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto *buttons = new QHBoxLayout;
    busy = new BusyWidget(q);
    busy->setObjectName(QStringLiteral("busy"));
    buttons->addWidget(busy);
    buttons->addItem(new QSpacerItem(111, 28, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pb_reject = new QPushButton(QCoreApplication::translate("Call", "&Reject"), q);
    pb_reject->setObjectName(QStringLiteral("pb_reject"));
    pb_accept = new QPushButton(QCoreApplication::translate("Call", "&Accept"), q);
    pb_accept->setObjectName(QStringLiteral("pb_accept"));
    buttons->addWidget(pb_reject);
    buttons->addWidget(pb_accept);
    layout->addLayout(buttons);

    setTabOrderChain({ le_to, ck_useVideo, cb_bandwidth, pb_reject, pb_accept });
}

void CallDlg::Private::watchCall()
{
    // Kept among the window's children so it can be found with the window; deleted later
    // from the event loop, never with the window itself.
    call->setParent(q);
    // Both connections have this object as receiver, so the destructor can cut them with a single
    // disconnect(d).
    connect(call, &AvCall::activated, this, &Private::sessActivated);
    connect(call, &AvCall::error, this, &Private::sessError);
}

// Goes ahead with the call in either direction. The form is locked first, and the reject button
// becomes Cancel while the busy animation runs.
void CallDlg::Private::okClicked()
{
    AvCall::Mode mode = AvCall::Audio;
    // Stays -1 for an audio call, where no bandwidth is chosen. With video it is the data of the
    // selected entry, for example 400 for the average one.
    int kbps = -1;
    if (ck_useVideo->isChecked()) {
        mode = AvCall::Both;
        kbps = cb_bandwidth->currentData().toInt();
    }
    le_to->setEnabled(false);
    ck_useVideo->setEnabled(false);
    cb_bandwidth->setEnabled(false);
    pb_accept->setEnabled(false);
    pb_reject->setText(tr("&Cancel"));
    pb_reject->setFocus();
    busy->start();
    active = true;

    if (incoming) {
        lb_status->setText(tr("Accepting..."));
        call->accept(mode, kbps);
        return;
    }
    // sessActivated() enables the field again, and being read-only then keeps the peer's address
    // from being edited during the call.
    le_to->setReadOnly(true);
    lb_status->setText(tr("Calling..."));
    // The account can be gone by the time the user clicks. No call exists yet at this point, which
    // the destructor allows for.
    if (!account || !account->avCallManager()) {
        q->close();
        return;
    }
    call = account->avCallManager()->newOutgoingCall();
    // Connected before callPeer(), so that a signal sent while the call is being placed is not
    // lost.
    watchCall();
    const XMPP::Jid jid(le_to->text());
    // One bit for each transport the peer's features announce: 1 for ICE, 2 for ICE-UDP, so 3 for
    // a peer with both. It stays 0 when the account has no client or no capabilities manager.
    int flags = 0;
    if (XMPP::CapsManager *caps = account->client() ? account->client()->capsManager() : nullptr) {
        const XMPP::Features features = caps->features(jid);
        if (features.hasJingleIce())
            flags |= 1;
        if (features.hasJingleIceUdp())
            flags |= 2;
    }
    call->callPeer(jid, mode, kbps, flags);
}

void CallDlg::Private::cancelClicked()
{
    // Only an incoming call that was not answered is rejected here. For a call under way, closing
    // is enough, because the destructor rejects it when active is set.
    if (incoming && !active && call)
        call->reject();
    q->close();
}

void CallDlg::Private::sessActivated()
{
    le_to->setEnabled(true);
    lb_bandwidth->hide();
    cb_bandwidth->hide();
    // Asks the call for its mode instead of the checkbox.
    if (call->mode() == AvCall::Video || call->mode() == AvCall::Both) {
        remoteVideo = new KivMedia::VideoWidget(q);
        remoteVideo->setObjectName(QStringLiteral("remoteVideo"));
        // The video takes the checkbox's place in the layout. The pointer is cleared because the
        // checkbox is no longer part of the form, so code that runs after activation must not rely
        // on it.
        replaceWidgetInLayout(ck_useVideo, remoteVideo);
        ck_useVideo = nullptr;
        call->setRemoteVideoWidget(remoteVideo);
        remoteVideo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        remoteVideo->setMinimumSize(320, 240);
        fake_spacer->hide();
    } else {
        ck_useVideo->hide();
    }
    busy->stop();
    busy->hide();
    pb_accept->hide();
    pb_reject->setText(tr("&Hang up"));
    lb_status->setText(tr("Call active"));
    duration = 0;
    // One tick a second. "Call active" stays until the first tick, which replaces it with a
    // duration of 00:01.
    timer->start(1000);
    activated = true;
}

void CallDlg::Private::updateCallDuration()
{
    ++duration;
    lb_status->setText(tr("Call duration: %1").arg(CallDlg::durationText(duration)));
}

void CallDlg::Private::sessError()
{
    // After activation the animation was already stopped and hidden by sessActivated().
    if (!activated)
        busy->stop();
    timer->stop();
    // Shown without a nested event loop; the window goes once the user has read it.
    auto *box = new QMessageBox(QMessageBox::Information, tr("Call is ended"), call->errorText(), QMessageBox::Ok, q);
    box->setObjectName(QStringLiteral("callEnded"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, q, &QWidget::close);
    box->open();
}

CallDlg::CallDlg(KivAccount *account, QWidget *parent)
    : QDialog(parent)
    , d(new Private(this))
{
    d->account = account;
    d->buildForm();
    setWindowTitle(tr("Voice Call"));
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/avcall")).icon());

    // The account's calls take the devices the user chose and the bytestream ports.
    AvCallManager *calls = account ? account->avCallManager() : nullptr;
    // The settings are read anew for each window, so a changed device or port counts from the next
    // call window on.
    if (calls && AvCallManager::isSupported()) {
        MediaDeviceWatcher *watcher = MediaDeviceWatcher::instance();
        KivOptions *options = KivOptions::instance();
        CallSettings settings;
        settings.audioOutputId = watcher->audioOutput();
        settings.audioInputId = watcher->audioInput();
        settings.videoInputId = watcher->videoInput();
        settings.basePort = options->getOption(QStringLiteral("options.p2p.bytestreams.listen-port")).toInt();
        settings.externalAddress
            = options->getOption(QStringLiteral("options.p2p.bytestreams.external-address")).toString();
        calls->setSettings(settings);
    }

    // The bandwidth matters for video alone, so its label and box start disabled and follow the
    // checkbox through the two connections below.
    d->lb_bandwidth->setEnabled(false);
    d->cb_bandwidth->setEnabled(false);
    connect(d->ck_useVideo, &QCheckBox::toggled, d->lb_bandwidth, &QWidget::setEnabled);
    connect(d->ck_useVideo, &QCheckBox::toggled, d->cb_bandwidth, &QWidget::setEnabled);
    // The number beside each text is the value in kbps that okClicked() passes to the call.
    d->cb_bandwidth->addItem(Private::tr("High (1Mbps)"), 1000);
    d->cb_bandwidth->addItem(Private::tr("Average (400Kbps)"), 400);
    d->cb_bandwidth->addItem(Private::tr("Low (160Kbps)"), 160);
    d->cb_bandwidth->setCurrentIndex(1);

    connect(d->pb_accept, &QPushButton::clicked, d, &Private::okClicked);
    connect(d->pb_reject, &QPushButton::clicked, d, &Private::cancelClicked);
    d->pb_accept->setDefault(true);
    d->pb_accept->setFocus();

    d->timer = new QTimer(this);
    connect(d->timer, &QTimer::timeout, d, &Private::updateCallDuration);
    // Replaces the size set in buildForm() with the smallest one the finished layout allows.
    resize(minimumSizeHint());
    account->trackDialog(this, XMPP::Jid());
}

CallDlg::~CallDlg()
{
    if (d->account)
        d->account->untrackDialog(this);
    // The call outlives the window, so everything that ties them together is undone here: the
    // video widget, which dies with the window, the signals to d, and the parent, which would
    // delete the call at once. deleteLater() then frees it from the event loop.
    if (AvCall *call = d->call) {
        if (d->active)
            call->reject();
        call->setRemoteVideoWidget(nullptr);
        call->disconnect(d);
        call->detachFromManager();
        call->setParent(nullptr);
        call->deleteLater();
    }
}

void CallDlg::setOutgoing(const QString &jid)
{
    d->incoming = false;
    d->le_to->setText(jid);
    d->pb_reject->setText(Private::tr("&Close"));
    d->pb_accept->setText(Private::tr("C&all"));
    d->lb_status->setText(Private::tr("Ready"));
}

// Expects a valid call and shows its peer and mode. From here on the window rejects, accepts and
// finally deletes it.
void CallDlg::setIncoming(AvCall *call)
{
    d->incoming = true;
    d->call = call;
    d->watchCall();
    d->lb_to->setText(Private::tr("From:"));
    d->le_to->setText(call->jid().full());
    d->le_to->setReadOnly(true);
    if (call->mode() == AvCall::Video || call->mode() == AvCall::Both) {
        // Ticking the box also enables the bandwidth choice through its toggled signal. For a call
        // with both audio and video the user may untick it and answer with audio; for one with
        // video alone the box is locked.
        d->ck_useVideo->setChecked(true);
        if (call->mode() == AvCall::Video)
            d->ck_useVideo->setEnabled(false);
    }
    d->lb_status->setText(Private::tr("Accept call?"));
}

// Splits the seconds into parts and pads all but the hours to two digits. 65 gives "01:05", 3599
// gives "59:59", and 3725 gives "1:02:05": one hour, 62 % 60 = 2 minutes and 5 seconds.
QString CallDlg::durationText(int seconds)
{
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 % 60;
    const int rest = seconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

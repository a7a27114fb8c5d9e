#include "infodlg.h"

#include "kivaccount.h"

#include "busywidget.h"
#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivoptions.h"

#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString sizeOption = QStringLiteral("options.ui.save.vcard-info-dialog-size");

} // namespace

class InfoDlg::Private {
public:
    InfoWidget *info = nullptr;
    BusyWidget *busy = nullptr;
    QPushButton *pb_disco = nullptr;
    QPushButton *pb_submit = nullptr;
    QPushButton *pb_refresh = nullptr;
    QPushButton *pb_close = nullptr;
};

InfoDlg::InfoDlg(
    InfoWidget::Type type, const XMPP::Jid &jid, const XMPP::VCard4 &vcard, KivAccount *account, QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
            | Qt::WindowCloseButtonHint)
    , d(new Private)
{
    setObjectName(QStringLiteral("InfoDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setSizeGripEnabled(true);
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/vCard")).icon());
    setWindowTitle(tr("User Info"));
    resize(400, 200);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(8, 8, 8, 8);
    d->info = new InfoWidget(type, jid, vcard, account, this);
    d->info->setObjectName(QStringLiteral("infoWidget"));
    layout->addWidget(d->info);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    d->busy = new BusyWidget(this);
    d->busy->setObjectName(QStringLiteral("busy"));
    buttons->addWidget(d->busy);
    buttons->addStretch();
    auto button = [this, buttons](const char *name, const QString &text, const QString &icon) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        if (!icon.isEmpty())
            b->setIcon(IconsetFactory::icon(icon).icon());
        b->setMinimumWidth(20);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    d->pb_disco = button("pb_disco", QString(), QStringLiteral("kiv/disco"));
    d->pb_disco->setShortcut(QKeySequence(tr("Alt+D")));
    d->pb_submit = button("pb_submit", tr("&Publish"), QString());
    d->pb_refresh = button("pb_refresh", tr("&Retrieve"), QStringLiteral("kiv/reload"));
    d->pb_close = button("pb_close", tr("&Close"), QStringLiteral("kiv/close"));
    layout->addLayout(buttons);
    setTabOrder(d->pb_submit, d->pb_refresh);
    setTabOrder(d->pb_refresh, d->pb_close);

    if (type != InfoWidget::Own)
        d->pb_submit->hide();
    if (type == InfoWidget::Own)
        d->pb_disco->hide();

    const QSize saved = KivOptions::instance()->getOption(sizeOption, QSize()).toSize();
    if (saved.isValid())
        resize(saved);
    else
        adjustSize();

    connect(d->pb_refresh, &QPushButton::clicked, d->info, &InfoWidget::doRefresh);
    connect(d->pb_refresh, &QPushButton::clicked, d->info, &InfoWidget::updateStatus);
    connect(d->pb_submit, &QPushButton::clicked, d->info, &InfoWidget::publish);
    connect(d->pb_close, &QPushButton::clicked, this, &InfoDlg::close);
    // The browser comes through the account, which hands it the features chosen there.
    connect(d->pb_disco, &QPushButton::clicked, this, [owner = QPointer<KivAccount>(account), jid] {
        if (owner)
            owner->actionDisco(jid);
    });
    connect(d->info, &InfoWidget::busy, this, &InfoDlg::doBusy);
    connect(d->info, &InfoWidget::released, this, &InfoDlg::release);
}

InfoDlg::~InfoDlg()
{
    delete d;
}

InfoWidget *InfoDlg::infoWidget() const
{
    return d->info;
}

void InfoDlg::updateStatus()
{
    d->info->updateStatus();
}

void InfoDlg::setStatusVisibility(bool visible)
{
    d->info->setStatusVisibility(visible);
}

void InfoDlg::doRefresh()
{
    d->info->doRefresh();
}

void InfoDlg::doBusy()
{
    d->pb_submit->setEnabled(false);
    d->pb_refresh->setEnabled(false);
    d->pb_close->setEnabled(false);
    d->busy->start();
}

void InfoDlg::release()
{
    d->pb_refresh->setEnabled(true);
    d->pb_submit->setEnabled(true);
    d->pb_close->setEnabled(true);
    d->busy->stop();
}

void InfoDlg::closeEvent(QCloseEvent *event)
{
    if (!d->info->aboutToClose()) {
        event->ignore();
        return;
    }
    KivOptions::instance()->setOption(sizeOption, size());
    event->accept();
}
